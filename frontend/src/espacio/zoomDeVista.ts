import { create } from "zustand";

// The zoom factor the main web view has taken (the last one the shell accepted). The web view's
// engine leaves its own zoom out of `devicePixelRatio`, so the product area's physical pixels are
// worked out with this factor.
export const useZoomDeVista = create<{ factor: number }>()(() => ({ factor: 1 }));
