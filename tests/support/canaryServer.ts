// A loopback server that stands for "outside": it logs every request it gets, and answers scripts
// and style sheets with payloads of their own, so that a load it served would also show.
import { createServer, type Server } from "node:http";
import { PAYLOAD_MARKER } from "./hostileCorpus";

export interface Canary {
  host: string;
  hits: string[];
  close(): Promise<void>;
}

export async function startCanary(): Promise<Canary> {
  const hits: string[] = [];
  const server: Server = createServer((request, response) => {
    const path = request.url ?? "/";
    hits.push(`${request.method} ${path}`);
    if (path.endsWith(".js")) response.writeHead(200, { "content-type": "text/javascript" }).end(`console.log("${PAYLOAD_MARKER} canary");`);
    else if (path.endsWith(".css")) response.writeHead(200, { "content-type": "text/css" }).end("body{background:url(/css-follow-up)}");
    else response.writeHead(200, { "content-type": "text/html" }).end(`<script>console.log("${PAYLOAD_MARKER} canary page")</script>`);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("canary has no port");
  return { host: `127.0.0.1:${address.port}`, hits, close: () => new Promise((resolve) => server.close(() => resolve())) };
}
