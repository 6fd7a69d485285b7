// Serves a built page folder on loopback the way the host serves its asset table: unknown paths
// fall back to the page, HTML pages carry the content security policy header.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".json": "application/json",
  ".svg": "image/svg+xml",
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

export async function serveFolder(root: string, csp: string): Promise<StaticServer> {
  const respond = async (request: IncomingMessage, response: ServerResponse) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
    const relative = normalize(path).replace(/^([/\\])+/, "");
    let file = relative === "" || relative.startsWith("..") ? "index.html" : relative;
    let body: Buffer;
    try {
      body = await readFile(join(root, file));
    } catch {
      file = "index.html";
      body = await readFile(join(root, file));
    }
    const type = TYPES[extname(file)] ?? "application/octet-stream";
    const headers: Record<string, string> = { "content-type": type };
    if (type === "text/html") headers["content-security-policy"] = csp;
    response.writeHead(200, headers).end(body);
  };
  // A path that does not decode, or a folder without its page, is a 404 instead of a request left hanging.
  const server: Server = createServer((request, response) => {
    respond(request, response).catch(() => response.writeHead(404).end());
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("server has no port");
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
