// The inspector's files of the open session read from the agent's archive pages: kept up to their
// bound, with the true count of the rest however many pages it spans.
import { describe, expect, it } from "vitest";
import type { FrameOf } from "../../../ui/connection/protocol/frames";
import { listSessionFiles } from "../../../ui/app/sessionFiles";
import { LIST_BOUNDS } from "../../../ui/state/agents/listBounds";

const PAGE = 200;

/** An archive of `count` files of session "s1" (and one of another session per page), `PAGE` a page. */
function archive(count: number) {
  const asked: (string | null)[] = [];
  const requestPage = async (cursor: string | null): Promise<FrameOf<"archive_list_result">> => {
    asked.push(cursor);
    const from = cursor === null ? 0 : Number(cursor);
    const file = (id: string, session: string) => ({
      id,
      session_key: session,
      role: "assistant",
      created_ts: 10,
      attachment: { name: `${id}.txt`, mime: "text/plain", size: 5 },
    });
    const items = Array.from({ length: Math.min(PAGE, count - from) }, (_, i) => file(`f${from + i}`, "s1"));
    items.push(file(`other-${from}`, "s2"));
    const next = from + PAGE < count ? String(from + PAGE) : "";
    return { t: "archive_list_result", req: "r", items, next_cursor: next } as FrameOf<"archive_list_result">;
  };
  return { asked, requestPage };
}

describe("listSessionFiles", () => {
  it.each([
    ["under the bound: all kept, none left out", LIST_BOUNDS.files - 1, LIST_BOUNDS.files - 1, 0],
    ["10,000 files: the bound kept and the true rest counted over every page", 10_000, LIST_BOUNDS.files, 10_000 - LIST_BOUNDS.files],
  ])("%s", async (_name, count, kept, leftOut) => {
    const { asked, requestPage } = archive(count);
    const files = await listSessionFiles(requestPage, "s1", () => false);
    expect(files?.items).toHaveLength(kept);
    expect(files?.leftOut).toBe(leftOut);
    expect(files?.items.at(-1)?.id).toBe(`f${kept - 1}`);
    expect(asked).toHaveLength(Math.ceil(count / PAGE));
  });
});
