// The easing of every entrance movement of the sign-in screens.
export const CURVA_DE_ENTRADA = [0.22, 1, 0.36, 1] as const;
