// Build settings of the page.

// The service's website, named by the update help text.
export const SITIO_WEB = "kestrova.com";
