// The loading screen over a product fades in after this many seconds. Plain JavaScript, so that the
// page suites running in Node read the same value.
export const RETRASO_DE_LA_CAPA = 0.15;
