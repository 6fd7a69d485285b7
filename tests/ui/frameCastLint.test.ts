// The lint rule that keeps the state code from casting a frame's members, run on small sources
// placed where they would live.
import { ESLint } from "eslint";
import tseslint from "typescript-eslint";
import { beforeAll, describe, expect, it } from "vitest";

// The sources below exist nowhere on disk, so they have no types; the rules that need types stay out.
const eslint = new ESLint({ cwd: process.cwd(), overrideConfig: tseslint.configs.disableTypeChecked });
const RULE = "frames/no-member-casts";

async function refused(filePath: string, code: string): Promise<number> {
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).filter((message) => message.ruleId === RULE).length;
}

describe("casts of frame members in the state code", () => {
  // Loading the configuration and the TypeScript parser takes a while on a busy machine.
  beforeAll(() => refused("ui/state/agents/slotEvents.ts", "export {};\n"), 120_000);

  it.each([
    ["a member of a frame", "ui/state/agents/slotEvents.ts", "export const f = (frame: { a: unknown }) => frame.a as string[];", 1],
    ["a member of an event's frame", "ui/state/agents/pool.ts", "export const f = (event: { frame: { a: unknown } }) => event.frame.a as number;", 1],
    [
      "an event's frame, then a member read from it",
      "ui/state/agents/pool.ts",
      "export const f = (event: { frame: unknown }) => (event.frame as { reason?: unknown }).reason;",
      1,
    ],
    [
      "a member two deep, through optional chaining",
      "ui/state/media/incoming.ts",
      "export const f = (frame?: { a?: { b: unknown } }) => frame?.a?.b as string;",
      1,
    ],
    ["an angle-bracket cast of a frame", "ui/state/history/merge.ts", "export const f = (frame: unknown) => <string[]>frame;", 1],
    ["a member of a frame outside the state code", "ui/connection/socket/inbound.ts", "export const f = (frame: { a: unknown }) => frame.a as string[];", 0],
    ["a cast of something that is no frame", "ui/state/agents/pool.ts", "export const f = (row: { a: unknown }) => row.a as string[];", 0],
    ["a frame member fixed with as const", "ui/state/agents/pool.ts", 'export const f = () => ({ frame: { t: "msg" as const } });', 0],
    [
      "a member taken out of a frame by destructuring, under another name",
      "ui/state/agents/controllerTables.ts",
      "export const f = (frame: { tg_auth?: unknown }) => { const { tg_auth: tg } = frame; return tg as { login_id: string }; };",
      1,
    ],
    [
      "a member of a frame's member held in a variable",
      "ui/state/agents/controllerTables.ts",
      "export const f = (frame: { tg_auth?: { step?: unknown } }) => { const tg = frame.tg_auth; return tg?.step as string; };",
      1,
    ],
    [
      "a member of a list element read in a loop over a frame's list",
      "ui/state/agents/controllerTables.ts",
      "export const f = (frame: { providers: { models?: unknown }[] }) => { for (const p of frame.providers) return p?.models as unknown[]; return []; };",
      1,
    ],
    [
      "a member of a list element handed to a callback over a frame's list",
      "ui/state/agents/controllerTables.ts",
      "export const f = (frame: { providers: { models?: unknown }[] }) => frame.providers.map((p) => p?.models as unknown[]);",
      1,
    ],
    [
      "a member of a list element found in an event's frame, through a second variable",
      "ui/state/agents/pool.ts",
      "export const f = (event: { frame: { items: { id: unknown }[] } }) => { const items = event.frame.items; const first = items.find(Boolean); return first?.id as string; };",
      1,
    ],
    [
      "a member of a value whose declared type is a frame's",
      "ui/state/agents/controllerTables.ts",
      'import type { FrameOf } from "../../connection/protocol/frames";\nexport const f = (p: FrameOf<"picker">["providers"][number]) => p.models as unknown[];',
      1,
    ],
    [
      "a value filled from something that is no frame, under a frame-like name",
      "ui/state/agents/controllerTables.ts",
      "export const f = (rows: { models?: unknown }[]) => rows.map((p) => p?.models as unknown[]);",
      0,
    ],
    [
      "the never of an exhaustive switch over a frame",
      "ui/state/call/liveVoice.ts",
      'export const f = (frame: { t: "a" }) => { switch (frame.t) { case "a": return 1; default: { const unreachable: never = frame; throw new Error(String((unreachable as { t?: unknown }).t)); } } };',
      0,
    ],
    [
      "a variable that refers to itself, filled from no frame",
      "ui/state/agents/pool.ts",
      "export const f = (start: { next?: unknown }) => { let at: { next?: unknown } | undefined = start; while (at) at = at.next as typeof at; return at; };",
      0,
    ],
  ])("%s", async (_name, filePath, code, count) => {
    expect(await refused(filePath, code)).toBe(count);
  });
});
