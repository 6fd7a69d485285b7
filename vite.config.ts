import { readdirSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { join, relative, sep } from "node:path";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

const assetsDir = join(import.meta.dirname, "ui", "assets");

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(join(dir, entry.name)) : [join(dir, entry.name)],
  );
}

// Pictures, fonts and icon themes are addressed by fixed names ("/assets/<theme>/<name>.png"),
// so ui/assets/ is emitted under /assets/ as it stands, without content hashes. The stylesheet's
// references to those files (fonts, the theme background) keep their fixed names too: the hashed
// copies Vite makes of them are dropped and the references pointed back at the originals.
function fixedAssets(): Plugin {
  return {
    name: "orv-fixed-assets",
    apply: "build",
    async generateBundle(_options, bundle) {
      const renamed = new Map<string, string>();
      for (const [fileName, output] of Object.entries(bundle)) {
        const original = output.type === "asset" ? output.originalFileNames[0] : undefined;
        if (original?.startsWith("assets/") && original !== fileName) {
          renamed.set(`/${fileName}`, `/${original}`);
          delete bundle[fileName];
        }
      }
      for (const output of Object.values(bundle)) {
        if (output.type !== "asset" || typeof output.source !== "string") continue;
        for (const [hashed, fixed] of renamed) output.source = output.source.replaceAll(hashed, fixed);
      }
      for (const file of filesUnder(assetsDir)) {
        this.emitFile({
          type: "asset",
          fileName: `assets/${relative(assetsDir, file).split(sep).join("/")}`,
          source: await readFile(file),
        });
      }
    },
  };
}

// The page is built into one folder that the native build compresses into the executable.
// ORV_UI_OUT_DIR lets CMake put it inside its build tree.
export default defineConfig({
  root: "ui",
  base: "/",
  publicDir: false,
  plugins: [react(), fixedAssets()],
  build: {
    outDir: process.env.ORV_UI_OUT_DIR ?? "../build/ui-dist",
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
  },
});
