// Builds a test or benchmark page (an index.html with its entry) with Vite and the React plugin.
import react from "@vitejs/plugin-react";
import { build } from "vite";

export async function buildHarnessPage(root: string, outDir: string): Promise<void> {
  await build({
    configFile: false,
    logLevel: "error",
    root,
    base: "/",
    publicDir: false,
    plugins: [react()],
    build: { outDir, emptyOutDir: true, modulePreload: { polyfill: false } },
  });
}
