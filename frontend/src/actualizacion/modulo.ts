// The update flow of the main window.

// Starts the update checks. No check is scheduled yet: the update flow is not part of this build.
export function vigilarActualizaciones(): void {}
