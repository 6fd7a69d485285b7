// Runs bench/ui/socket.webkit.ts inside the real program's page engine (WebKitGTK) and prints what
// the main page reports.
// Usage: node bench/ui/webkit.mjs   (after scripts/build.sh; ORV_BUILD_DIR picks another build folder)
import { join } from "node:path";
import { root, runInProgram } from "./realProgram.mjs";

const report = await runInProgram(join(root, "bench/ui/socket.webkit.ts"), "socket");
console.log(`seal + open through the socket's send and receive paths in ${report.userAgent}`);
const column = (name, r) => `${name} ${r.opsPerSec.toFixed(0).padStart(7)} op/s ${r.mibPerSec.toFixed(1).padStart(7)} MiB/s`;
for (const row of report.rows) {
  console.log(
    `${String(row.kib).padStart(4)} KiB ${row.text.padEnd(7)}  ${column("ours", row.ours)}   ${column("subtle gcm", row.subtle)}   subtle/ours ${row.ratio.toFixed(1)}x`,
  );
}
process.exit(0);
