// The hostile corpus in WebKitGTK, the engine of the real program: its MiniBrowser under Xvfb loads
// a page served under the page's policy whose frames hold the rewritten documents in empty
// sandboxes. The canary logs any load from outside; console lines arrive on standard output.
import { spawn } from "node:child_process";
import { createServer, type Server } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildSandboxDocument } from "../../ui/workspace/text/sandboxDocument";
import { encodePng } from "../../scripts/assets/png";
import { startCanary, type Canary } from "../support/canaryServer";
import { loadHostileCorpus, PAYLOAD_MARKER } from "../support/hostileCorpus";
import { PAGE_CSP } from "../support/paths";
import { loadScaledMs } from "../support/loadFactor";

const MINIBROWSER = process.env.ORV_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const OPEN_POLICY = "default-src * 'unsafe-inline'";

const attribute = (text: string): string => text.replace(/&/g, "&amp;").replace(/"/g, "&quot;");

interface Run {
  markers: string[];
  pagePaths: string[];
  /** Everything the browser wrote, console lines included. */
  output: string;
}

// Serves one page of frames plus a script of the page's own that reports, two seconds after the
// page has loaded, that the frames had their time; runs MiniBrowser on it until then.
async function showInWebKit(frames: string[], policy: string): Promise<Run> {
  const pagePaths: string[] = [];
  let reportDone = (): void => {};
  const done = new Promise<void>((resolve) => (reportDone = resolve));
  const server: Server = createServer((request, response) => {
    const path = request.url ?? "/";
    pagePaths.push(path);
    if (path === "/done.js") {
      response.writeHead(200, { "content-type": "text/javascript" }).end('addEventListener("load", () => setTimeout(() => fetch("/done"), 2000));');
    } else if (path === "/done") {
      response.end("ok");
      reportDone();
    } else {
      response
        .writeHead(200, { "content-type": "text/html", "content-security-policy": policy })
        .end(`<!doctype html><html><head><script src="/done.js"></script></head><body>${frames.join("\n")}</body></html>`);
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("page server has no port");
  const browser = spawn("xvfb-run", ["-a", MINIBROWSER, "--enable-write-console-messages-to-stdout=true", `http://127.0.0.1:${address.port}/`], {
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  browser.stdout.on("data", (chunk: Buffer) => (output += chunk.toString()));
  browser.stderr.on("data", (chunk: Buffer) => (output += chunk.toString()));
  const exited = new Promise<void>((resolve) => browser.on("exit", () => resolve()));
  try {
    await Promise.race([done, exited, new Promise((resolve) => setTimeout(resolve, 45_000))]);
  } finally {
    if (browser.pid !== undefined && browser.exitCode === null) process.kill(-browser.pid, "SIGTERM");
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 3000))]);
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }
  expect(pagePaths, output).toContain("/done");
  return { markers: output.split("\n").filter((line) => line.includes(PAYLOAD_MARKER)), pagePaths, output };
}

describe("the hostile corpus in WebKitGTK", () => {
  let canary: Canary;
  beforeAll(async () => {
    canary = await startCanary();
  });
  afterAll(async () => {
    await canary?.close();
  });

  it("runs nothing and loads nothing from outside in empty sandboxes", { timeout: loadScaledMs(60_000) }, async () => {
    canary.hits.length = 0;
    const frames = loadHostileCorpus(canary.host).map(
      (entry) => `<iframe sandbox="" srcdoc="${attribute(buildSandboxDocument(entry.text, entry.kind).srcDoc)}"></iframe>`,
    );
    const run = await showInWebKit(frames, PAGE_CSP);
    expect(run.markers).toEqual([]);
    expect(canary.hits).toEqual([]);
    expect(run.pagePaths.filter((path) => !["/", "/done.js", "/done", "/favicon.ico"].includes(path))).toEqual([]);
  });

  it("loads a data: picture the document kept, and none where an address was spelt past reading", { timeout: loadScaledMs(120_000) }, async () => {
    const side = 8;
    const picture = encodePng({ width: side, height: side, rgba: new Uint8Array(side * side * 4).fill(200) }, 3).toString("base64");
    const frame = (text: string) => `<iframe sandbox="" srcdoc="${attribute(buildSandboxDocument(text, "html").srcDoc)}"></iframe>`;
    const kept = await showInWebKit([frame(`<img src="data:image/png;base64,${picture}">`)], PAGE_CSP);
    expect(kept.output).not.toMatch(/Refused to load[^\n]*data:image/);
    const spelt = await showInWebKit([frame(`<img src="data&colon;image/png;base64,${picture}">`)], PAGE_CSP);
    expect(spelt.output).toMatch(/Refused to load[^\n]*data:image\/png/);
  });

  it("catches payloads when nothing guards them (the harness works)", { timeout: loadScaledMs(60_000) }, async () => {
    canary.hits.length = 0;
    const frames = loadHostileCorpus(canary.host).map((entry) => `<iframe sandbox="allow-scripts" srcdoc="${attribute(entry.text)}"></iframe>`);
    const run = await showInWebKit(frames, OPEN_POLICY);
    expect(run.markers.length).toBeGreaterThan(0);
    expect(canary.hits.length).toBeGreaterThan(0);
  });
});
