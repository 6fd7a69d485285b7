// Where the build puts the page and the executable (scripts/build.sh builds into build/).
import { join } from "node:path";

export const REPO_ROOT = join(import.meta.dirname, "..", "..");
export const BUILD_DIR = process.env.ORV_BUILD_DIR ? join(REPO_ROOT, process.env.ORV_BUILD_DIR) : join(REPO_ROOT, "build");
export const UI_DIST = join(BUILD_DIR, "ui-dist");
export const EXECUTABLE = join(BUILD_DIR, "src", "orv-desktop");

// The page's content security policy as the host sends it (kept equal to the built-in configuration
// by tests/browser/page.test.ts, which reads it from the configuration's JSON text).
export const PAGE_CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' asset: data: blob:; media-src 'self' blob:; object-src 'self' blob: data:; " +
  "frame-src 'self' blob: data:; connect-src 'self' ipc: ws: wss: https:";
