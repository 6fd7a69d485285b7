// The layering rules of the lint configuration, and the one that keeps the screens on the snapshot,
// run on small sources placed where they would live.
import { ESLint } from "eslint";
import tseslint from "typescript-eslint";
import { beforeAll, describe, expect, it } from "vitest";

// The sources below exist nowhere on disk, so they have no types; the rules that need types stay out.
const eslint = new ESLint({ cwd: process.cwd(), overrideConfig: tseslint.configs.disableTypeChecked });

async function refusals(filePath: string, code: string, ruleId = "no-restricted-imports"): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).filter((message) => message.ruleId === ruleId).map((message) => message.message);
}

describe("layering lint", () => {
  // Loading the configuration and the TypeScript parser takes a while on a busy machine.
  beforeAll(() => refusals("ui/connection/protocol/frames.ts", "export {};\n"), 120_000);

  it.each([
    ["React in connection code", "ui/connection/protocol/frames.ts", 'import { useState } from "react";', "connection code has no React."],
    ["React in a .tsx file of the state", "ui/state/view.tsx", 'import { createRoot } from "react-dom/client";', "state code has no React."],
    ["state from connection code (.tsx)", "ui/connection/view.tsx", 'import { x } from "../state/hostBridge";', "connection code depends on nothing above it."],
    ["a screen from state code", "ui/state/pool.ts", 'import { x } from "../workspace/chat";', "state code never imports screens or the app."],
    ["the app from a screen", "ui/dialogs/pairing.tsx", 'import { x } from "../app/DesktopApp";', "screens never import the app."],
    [
      "@noble outside the crypto module",
      "ui/connection/crypto/envelope.ts",
      'import { gcm } from "@noble/ciphers/aes.js";',
      "only ui/connection/crypto/crypto.ts",
    ],
    ["@noble in a screen", "ui/workspace/chat.tsx", 'import { sha256 } from "@noble/hashes/sha2.js";', "only ui/connection/crypto/crypto.ts"],
    ["@noble in a test", "tests/peer/crypto.ts", 'import { x25519 } from "@noble/curves/ed25519.js";', "only ui/connection/crypto/crypto.ts"],
    ["the workspace from a dialog", "ui/dialogs/settings/tab.tsx", 'import { x } from "../../workspace/workspaceKeys";', "dialogs never import the workspace"],
    ["state from the kit", "ui/kit/icons.tsx", 'import { x } from "../state/viewRecords";', "the kit imports only itself"],
    ["connection code from the kit", "ui/kit/labels.ts", 'import { x } from "../connection/frames";', "the kit imports only itself"],
    ["the workspace from the kit", "ui/kit/rows.tsx", 'import { x } from "../workspace/MessageList";', "the kit imports only itself"],
    ["a dialog from the kit", "ui/kit/rows.tsx", 'import { x } from "../dialogs/DialogFrame";', "the kit imports only itself"],
    ["the app from the kit", "ui/kit/hook.ts", 'import { x } from "../app/DesktopApp";', "the kit imports only itself"],
    ["@noble in the kit", "ui/kit/hash.ts", 'import { sha256 } from "@noble/hashes/sha2.js";', "only ui/connection/crypto/crypto.ts"],
    ["the host's interface elsewhere in the kit", "ui/kit/rows.tsx", 'import { orFallback } from "../state/host/nativeBridge";', "the kit imports only itself"],
    [
      "the raw host bridge in the host's context",
      "ui/kit/hostContext.ts",
      'import { hostBridge } from "../state/host/hostBridge";',
      "the kit imports only itself",
    ],
    ["other state in the host's context", "ui/kit/hostContext.ts", 'import { x } from "../state/viewRecords";', "the kit imports only itself"],
  ])("refuses %s", async (_name, filePath, code, expected) => {
    const messages = await refusals(filePath, `${code}\nexport const used = [${code.match(/\{ (\w+) \}/)?.[1]}];\n`);
    expect(messages.join("\n")).toContain(expected);
  });

  it.each([
    ["@noble in the crypto module", "ui/connection/crypto/crypto.ts", 'import { gcm } from "@noble/ciphers/aes.js";'],
    ["connection code from state", "ui/state/pool.ts", 'import { OrvSocket } from "../connection/orvSocket";'],
    ["state from a screen", "ui/workspace/chat.tsx", 'import { x } from "../state/hostBridge";'],
    ["React in a screen", "ui/dialogs/pairing.tsx", 'import { useState } from "react";'],
    ["the kit from a dialog", "ui/dialogs/settings/tab.tsx", 'import { x } from "../../kit/lineIcons";'],
    ["the kit from the workspace", "ui/workspace/chat.tsx", 'import { x } from "../kit/virtualRows";'],
    ["the kit from itself", "ui/kit/ThemedIcon.tsx", 'import { x } from "./lineIcons";'],
    ["React and a package in the kit", "ui/kit/rows.tsx", 'import { useState } from "react";\nimport { useVirtualizer } from "@tanstack/react-virtual";'],
    ["the host's interface in the host's context", "ui/kit/hostContext.ts", 'import { type NativeBridge } from "../state/host/nativeBridge";'],
  ])("allows %s", async (_name, filePath, code) => {
    expect(await refusals(filePath, `${code}\nexport const used = [${code.match(/\{ (\w+) \}/)?.[1]}];\n`)).toEqual([]);
  });
});

const SNAPSHOT_ONLY = "screens read the controller's snapshot and call its methods, never the agent pool.";
const CONTROLLER_ONLY = "screens reach the agents through the controller's methods, never an agent's connection.";

describe("screens read the snapshot", () => {
  // The app, workspace and dialog sources never import the agent pool or its slots, nor read a
  // `pool` member, nor hold an agent's connection; state code may.
  const syntaxRefusals = (filePath: string, code: string) => refusals(filePath, code, "no-restricted-syntax");
  const refusesWith = (message: string) => async (_name: string, filePath: string, code: string) => {
    expect(await syntaxRefusals(filePath, `${code}\n`)).toContain(message);
  };
  beforeAll(() => syntaxRefusals("ui/app/probe.ts", "export {};\n"), 120_000);

  it.each([
    ["the pool module from the app", "ui/app/probe.ts", 'import { AgentPool } from "../state/agentPool";\nexport const used = [AgentPool];'],
    ["a slot type from a dialog", "ui/dialogs/probe.tsx", 'import type { AgentSlot } from "../state/agentSlot";\nexport type Used = AgentSlot;'],
    ["the pool module by its file name", "ui/workspace/probe.tsx", 'import { AgentPool } from "../state/agentPool.ts";\nexport const used = [AgentPool];'],
    ["the pool handed on", "ui/workspace/probe.ts", 'export { AgentPool } from "../state/agentPool";'],
    ["the pool loaded later", "ui/app/probe.ts", 'export const later = () => import("../state/agentPool");'],
    ["the pool module in its folder", "ui/app/probe.ts", 'import { AgentPool } from "../state/agents/agentPool";\nexport const used = [AgentPool];'],
    ["controller.pool", "ui/app/probe.ts", 'export const select = (controller: { pool: { setActive(id: string): void } }) => controller.pool.setActive("a");'],
    [
      "a pool reached further down",
      "ui/app/probe.tsx",
      'export const slot = (env: { controller: { pool: { getSlot(id: string): unknown } } }) => env.controller.pool.getSlot("a");',
    ],
    ["a pool taken apart", "ui/dialogs/probe.ts", "export function take(controller: { pool: unknown }) {\n  const { pool } = controller;\n  return pool;\n}"],
  ])("refuses %s", refusesWith(SNAPSHOT_ONLY));

  it.each([
    [
      "the connection type in the app",
      "ui/app/probe.ts",
      'import type { AgentConnection } from "../connection/agentConnection";\nexport type Used = AgentConnection;',
    ],
    ["the socket in a screen", "ui/workspace/probe.ts", 'import { OrvSocket } from "../connection/orvSocket.ts";\nexport const used = [OrvSocket];'],
    ["the connection handed on from a dialog", "ui/dialogs/probe.ts", 'export type { AgentConnection } from "../connection/agentConnection";'],
    ["the connection loaded later", "ui/app/probe.ts", 'export const later = () => import("../connection/orvSocket");'],
    [
      "the socket in a folder of the connection",
      "ui/dialogs/pairing/probe.ts",
      'import { OrvSocket } from "../../connection/socket/orvSocket";\nexport const used = [OrvSocket];',
    ],
    [
      "the connection type by another way",
      "ui/app/probe.ts",
      'import type { AgentConnection } from "../state/desktopController";\nexport type Used = AgentConnection;',
    ],
    ["controller.connectionOf", "ui/app/probe.ts", 'export const take = (controller: { connectionOf(id: string): unknown }) => controller.connectionOf("a");'],
    [
      "controller.socket",
      "ui/workspace/probe.ts",
      'export const stop = (c: { socket(id: string): { sendText(t: string): void } }) => c.socket("a").sendText("/stop");',
    ],
    [
      "a connection's core, imported and made",
      "ui/dialogs/pairing/probe.ts",
      'import { SocketCore } from "../../connection/socket/socketCore";\nexport const core = new SocketCore({} as never);',
    ],
    ["a connection's request operations", "ui/workspace/probe.ts", 'import { x } from "../connection/socket/socketRequests";\nexport const used = [x];'],
    ["the live call's modules", "ui/dialogs/voice/probe.ts", 'import { x } from "../../connection/live/liveGate";\nexport const used = [x];'],
    ["the WebSocket factory", "ui/dialogs/pairing/probe.ts", 'import { x } from "../../connection/platform/webSocket";\nexport const used = [x];'],
    ["a WebSocket of its own", "ui/dialogs/pairing/probe.ts", "export const open = (url: string) => new WebSocket(url);"],
    ["a WebSocket of its own, from the page's globals", "ui/app/probe.ts", "export const open = (url: string) => new globalThis.WebSocket(url);"],
    [
      "controller.socket as a computed member",
      "ui/workspace/probe.ts",
      'export const stop = (c: { socket(id: string): { sendText(t: string): void } }) => c["socket"]("a").sendText("/stop");',
    ],
    [
      "controller.socket taken apart",
      "ui/dialogs/probe.ts",
      'export function take(c: { socket(id: string): unknown }) {\n  const { socket } = c;\n  return socket("a");\n}',
    ],
    [
      "controller.socket as a computed member by a template",
      "ui/workspace/probe.ts",
      'export const stop = (c: { socket(id: string): { sendText(t: string): void } }) => c[`socket`]("a").sendText("/stop");',
    ],
    [
      "controller.socket taken apart by a template",
      "ui/dialogs/probe.ts",
      "export const take = (c: { socket: unknown }) => {\n  const { [`socket`]: x } = c;\n  return x;\n};",
    ],
    ["a WebSocket of its own, by a computed member", "ui/app/probe.ts", 'export const open = (url: string) => new globalThis["WebSocket"](url);'],
    ["the socket by a path with a doubled slash", "ui/workspace/probe.ts", 'import { x } from "../connection//orvSocket";\nexport const used = [x];'],
    [
      "controller.socket as a type",
      "ui/app/probe.ts",
      'import type { DesktopController } from "../state/desktopController";\nexport type Door = DesktopController["socket"];',
    ],
  ])("refuses %s", refusesWith(CONTROLLER_ONLY));

  it.each([
    ["the controller's test seam", "ui/app/probe.ts", 'import { poolOf } from "../state/controllerInternals";\nexport const used = [poolOf];'],
    ["the test seam by its built name", "ui/app/probe.ts", 'import { poolOf } from "../state/controllerInternals.js";\nexport const used = [poolOf];'],
    ["the test seam with a query", "ui/workspace/probe.ts", 'import { poolOf } from "../state/controllerInternals.ts?v=2";\nexport const used = [poolOf];'],
    ["controller.pool as a computed member", "ui/workspace/probe.ts", 'export const pool = (c: { pool: unknown }) => c["pool"];'],
    [
      "controller.pool taken apart by a template",
      "ui/workspace/probe.ts",
      "export const pool = (c: { pool: unknown }) => {\n  const { [`pool`]: x } = c;\n  return x;\n};",
    ],
    ["the pool by a path with a doubled slash", "ui/app/probe.ts", 'import { x } from "../state//agentPool";\nexport const used = [x];'],
    [
      "controller.pool as a type",
      "ui/dialogs/probe.ts",
      'import type { DesktopController } from "../state/desktopController";\nexport type Pool = DesktopController["pool"];',
    ],
  ])("refuses %s", refusesWith(SNAPSHOT_ONLY));

  it.each([
    [
      "the raw host bridge in a dialog",
      "ui/dialogs/settings/probe.ts",
      'import { hostInvoke } from "../../state/host/hostBridge";\nexport const used = [hostInvoke];',
    ],
    ["the raw host bridge loaded later", "ui/app/probe.ts", 'export const later = () => import("../state/host/hostBridge.ts");'],
    [
      "the raw bridge by its built name",
      "ui/dialogs/probe.ts",
      'import { hostInvoke } from "../state/host/hostBridge.mjs";\nexport const used = [hostInvoke];',
    ],
    [
      "a post straight to the host's message handler",
      "ui/workspace/probe.ts",
      'export const post = (w: { webkit: { messageHandlers: { orv: { postMessage(m: string): void } } } }) => w.webkit.messageHandlers.orv.postMessage("{}");',
    ],
    [
      "the message handlers as a computed member",
      "ui/app/probe.ts",
      'export const handlers = (w: { webkit: Record<string, unknown> }) => w.webkit["messageHandlers"];',
    ],
    [
      "the message handlers by a template, past an optional chain",
      "ui/app/probe.ts",
      "export const handlers = (webkit: Record<string, unknown> | undefined) => webkit?.[`messageHandlers`];",
    ],
    [
      "the message handlers taken apart",
      "ui/dialogs/probe.ts",
      "export function post(webkit: { messageHandlers: unknown }) {\n  const { messageHandlers } = webkit;\n  return messageHandlers;\n}",
    ],
  ])("refuses %s", refusesWith("screens reach the host through ui/state/host/nativeBridge.ts, never the raw bridge."));

  it.each([
    [
      "the never-failing call style",
      "ui/dialogs/voice/probe.ts",
      'import { invokeNative } from "../../state/host/nativeBridge";\nexport const stop = () => invokeNative("audio_stop");',
    ],
    [
      "the free rejecting call",
      "ui/app/probe.ts",
      'import { hostInvoke } from "../state/host/nativeBridge";\nexport const show = () => hostInvoke("show_main_window");',
    ],
    [
      "the never-failing call as a member",
      "ui/workspace/probe.ts",
      'export const stop = (host: { invokeNative(c: string): unknown }) => host.invokeNative("audio_stop");',
    ],
    [
      "the never-failing call as a computed member",
      "ui/dialogs/probe.ts",
      'export const stop = (host: { invokeNative(c: string): unknown }) => host["invokeNative"]("audio_stop");',
    ],
  ])("refuses %s", refusesWith("screens call the host by its one typed call (`call` of the window's `NativeBridge`, in `orFallback` for a fallback)."));

  it.each([
    [
      "the former page-wide host",
      "ui/workspace/stream/probe.tsx",
      'import { nativeBridge } from "../../state/host/nativeBridge";\nexport const copy = (t: string) => nativeBridge.copyText(t);',
    ],
    [
      "a host made in a dialog",
      "ui/dialogs/voice/probe.ts",
      'import { createNativeBridge } from "../../state/host/nativeBridge";\nexport const host = createNativeBridge({} as never);',
    ],
    [
      "a host value beside a type",
      "ui/app/probe.ts",
      'import { createNativeBridge, type NativeBridge } from "../state/host/nativeBridge";\nexport const host: NativeBridge = createNativeBridge({} as never);',
    ],
    ["the host's module whole", "ui/app/probe.tsx", 'import * as host from "../state/host/nativeBridge";\nexport const used = [host];'],
    ["a host value handed on", "ui/dialogs/probe.ts", 'export { createNativeBridge } from "../state/host/nativeBridge";'],
    ["the whole module handed on", "ui/workspace/probe.ts", 'export * from "../state/host/nativeBridge";'],
    ["the host's module loaded later", "ui/app/probe.ts", 'export const later = () => import("../state/host/nativeBridge.ts");'],
  ])(
    "refuses %s",
    refusesWith(
      "screens take the window's host (`useHost()`, or as a parameter), never one of their own: of its module only the types, `orFallback` and `rejectionText`.",
    ),
  );

  it.each([
    ["the test seam loaded by a template", "ui/app/probe.ts", "export const later = () => import(`../state/controllerInternals`);"],
    ["a module loaded by a path put together", "ui/workspace/probe.ts", 'export const later = (name: string) => import("../state/" + name);'],
    ["a module loaded by a path in a variable", "ui/dialogs/probe.ts", "export const later = (path: string) => import(path);"],
  ])("refuses %s", refusesWith("screens load a module later by its path written out, so the lint can read it."));

  it.each([
    [
      "the snapshot and the controller in the app",
      "ui/app/probe.ts",
      'import type { DesktopSnapshot } from "../state/desktopSnapshot";\nexport const select = (s: DesktopSnapshot, c: { setActiveAgent(id: string): void }) => c.setActiveAgent(s.activeAgentId);',
    ],
    ["the pool in state code", "ui/state/probe.ts", 'import { AgentPool } from "./agentPool";\nexport const pool = (c: { pool: AgentPool }) => c.pool;'],
    [
      "the connection in state code",
      "ui/state/probe.ts",
      'import type { AgentConnection } from "../connection/agentConnection";\nexport const stop = (c: { socket(id: string): AgentConnection }) => c.socket("a").sendText("/stop");',
    ],
    [
      "the host's one module in a screen",
      "ui/workspace/probe.ts",
      'import { orFallback, type NativeBridge } from "../state/host/nativeBridge";\nexport const stop = (host: NativeBridge) => orFallback(host.call("audio_stop"));',
    ],
    ["the host's types handed on", "ui/dialogs/probe.ts", 'export type { NativeBridge, ScreenshotRecord } from "../state/host/nativeBridge";'],
    [
      "the window's host from its context",
      "ui/dialogs/probe.tsx",
      'import { useHost } from "../kit/hostContext";\nexport const useCopy = () => {\n  const host = useHost();\n  return (t: string) => host.copyText(t);\n};',
    ],
    [
      "the page making its one host",
      "ui/app/pageSingletons.ts",
      'import { hostBridge } from "../state/host/hostBridge";\nimport { createNativeBridge } from "../state/host/nativeBridge";\nexport const host = createNativeBridge(hostBridge);',
    ],
    ["a module whose name only starts like the pool's", "ui/app/probe.ts", 'import { x } from "../state/agentPoolView";\nexport const used = [x];'],
    ["a module whose built name only starts like the pool's", "ui/app/probe.ts", 'import { x } from "../state/agentPoolView.js";\nexport const used = [x];'],
    ["a module loaded later by its path", "ui/dialogs/settings/probe.ts", 'export const later = () => import("./updater");'],
    [
      "a module in a folder whose name only starts like the pool's",
      "ui/app/probe.ts",
      'import { x } from "../state/agents/agentPoolView";\nexport const used = [x];',
    ],
  ])("allows %s", async (_name, filePath, code) => {
    expect(await syntaxRefusals(filePath, `${code}\n`)).toEqual([]);
  });
});

const HANDED_ON = "state code never hands on the pool, an agent's connection or the host's bridge: the screens would reach them through it.";

describe("state hands on no door", () => {
  // What the screens may not import reaches them through no state module either.
  const handOns = (filePath: string, code: string) => refusals(filePath, `${code}\n`, "state/no-guarded-reexports");
  beforeAll(() => handOns("ui/state/probe.ts", "export {};"), 120_000);

  it.each([
    ["the socket handed on", "ui/state/probe.ts", 'export { OrvSocket } from "../connection/orvSocket";'],
    ["the socket handed on under another name", "ui/state/probe.ts", 'export { OrvSocket as Link } from "../connection/orvSocket.js";'],
    ["a connection's core, whole", "ui/state/agents/probe.ts", 'export * from "../../connection/socket/socketCore";'],
    ["the connection type handed on", "ui/state/probe.ts", 'export type { AgentConnection } from "../connection/agentConnection";'],
    ["the socket imported, then exported", "ui/state/probe.ts", 'export { Link };\nimport { OrvSocket as Link } from "../connection/orvSocket";'],
    ["the pool as a default export", "ui/state/agents/probe.ts", 'import { AgentPool } from "./agentPool";\nexport default AgentPool;'],
    ["the test seam beside it", "ui/state/probe.ts", 'export { poolOf } from "./controllerInternals";'],
    ["a slot's module, whole", "ui/state/history/probe.ts", 'export * as slots from "../agents/agentSlot";'],
    ["the raw bridge's call", "ui/state/host/probe.ts", 'export { hostInvoke } from "./hostBridge";'],
    ["a host made elsewhere", "ui/state/probe.ts", 'export { createNativeBridge } from "./host/nativeBridge";'],
  ])("refuses %s", async (_name, filePath, code) => {
    expect(await handOns(filePath, code)).toContain(HANDED_ON);
  });

  it.each([
    ["the host's helpers", "ui/state/host/probe.ts", 'export { rejectionText } from "./hostBridge";\nexport { orFallback } from "./nativeBridge";'],
    ["the host's types", "ui/state/probe.ts", 'export type { NativeBridge } from "./host/nativeBridge";'],
    ["the protocol's decoder", "ui/state/call/probe.ts", 'export { parseLiveServer } from "../../connection/protocol/frameCodec";'],
    [
      "the pool used, not handed on",
      "ui/state/agents/probe.ts",
      'import { AgentPool } from "./agentPool";\nexport const make = () => new AgentPool({} as never);',
    ],
    ["a module whose name only starts like the pool's", "ui/state/probe.ts", 'export { x } from "./agentPoolView";'],
  ])("allows %s", async (_name, filePath, code) => {
    expect(await handOns(filePath, code)).toEqual([]);
  });
});
