// The hostile corpus in the real executable under Xvfb: the page the host serves under its own
// policy, with each document rewritten for the preview (here, in Node) placed in an empty-sandbox
// srcdoc frame by an injected test script. A loopback canary stands for the outside.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildSandboxDocument } from "../../ui/workspace/text/sandboxDocument";
import { startCanary, type Canary } from "../support/canaryServer";
import { loadHostileCorpus } from "../support/hostileCorpus";
import { EXECUTABLE, REPO_ROOT } from "../support/paths";
import { loadScaledMs } from "../support/loadFactor";

// Waits for the page, adds one frame per document, gives late loads two seconds and reports.
function probeScript(documents: string[]): string {
  return `(() => {
  const documents = ${JSON.stringify(documents)};
  const report = (value) => window.webkit.messageHandlers.orvtest.postMessage(value);
  addEventListener("load", () => {
    let loaded = 0;
    for (const srcDoc of documents) {
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "");
      frame.style.cssText = "width:200px;height:120px";
      frame.addEventListener("load", () => { loaded += 1; }, { once: true });
      frame.srcdoc = srcDoc;
      document.body.append(frame);
    }
    setTimeout(() => report({ corpusFrames: document.querySelectorAll("iframe[sandbox='']").length, loaded, pdfViewer: navigator.pdfViewerEnabled }), 2500);
  });
})();`;
}

describe("the hostile corpus in the real program's sandboxed frames", () => {
  let canary: Canary;
  let folder: string;
  beforeAll(async () => {
    canary = await startCanary();
    folder = mkdtempSync(join(tmpdir(), "orv-corpus-"));
  });
  afterAll(async () => {
    await canary?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  it("runs nothing and reaches nothing outside", { timeout: loadScaledMs(90_000) }, async () => {
    expect(existsSync(EXECUTABLE), `build the program first: ${EXECUTABLE}`).toBe(true);
    const corpus = loadHostileCorpus(canary.host);
    writeFileSync(join(folder, "probe.js"), probeScript(corpus.map((entry) => buildSandboxDocument(entry.text, entry.kind).srcDoc)));
    const app = spawn(join(REPO_ROOT, "tests/with-session.sh"), [EXECUTABLE], {
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
      env: {
        ...process.env,
        XDG_DATA_HOME: join(folder, "data"),
        XDG_CONFIG_HOME: join(folder, "config"),
        XDG_CACHE_HOME: join(folder, "cache"),
        ORV_TEST_HOOKS: "1",
        ORV_TEST_SCRIPT: join(folder, "probe.js"),
        NO_AT_BRIDGE: "1",
        WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      },
    });
    let output = "";
    let errors = "";
    const reported = new Promise<string>((resolve) => {
      app.stdout.on("data", (chunk: Buffer) => {
        output += chunk.toString();
        const line = output.split("\n").find((text) => text.includes("corpusFrames"));
        if (line !== undefined) resolve(line);
      });
    });
    app.stderr.on("data", (chunk: Buffer) => (errors += chunk.toString()));
    const exited = new Promise<void>((resolve) => app.on("exit", () => resolve()));
    let line: string | undefined;
    try {
      line = await Promise.race([reported, exited.then(() => undefined), new Promise<undefined>((resolve) => setTimeout(resolve, 60_000))]);
      // Time for anything delayed after the report.
      await new Promise((resolve) => setTimeout(resolve, 1000));
    } finally {
      if (app.pid !== undefined && app.exitCode === null) process.kill(-app.pid, "SIGTERM");
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 3000))]);
    }
    expect(line, `${output}\n${errors}`).toBeDefined();
    const report = JSON.parse(line!.slice(line!.indexOf("{"))) as { corpusFrames: number; loaded: number; pdfViewer?: boolean };
    // What the inspector's PDF view can rely on in this engine (the pane says so where it is false).
    console.info(`WebKitGTK pdfViewerEnabled: ${String(report.pdfViewer)}`);
    expect(report.corpusFrames).toBe(corpus.length);
    expect(canary.hits).toEqual([]);
  });
});
