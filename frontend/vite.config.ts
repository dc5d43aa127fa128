import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  server: { port: 3727, strictPort: true },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Fonts and images stay files: the page's policy serves them from its own origin.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
});
