import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The page is built into one folder that the native build compresses into the executable.
// ORV_UI_OUT_DIR lets CMake put it inside its build tree.
export default defineConfig({
  root: "ui",
  base: "/",
  plugins: [react()],
  build: {
    outDir: process.env.ORV_UI_OUT_DIR ?? "../build/ui-dist",
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
  },
});
