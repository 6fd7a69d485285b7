import { describe, expect, it } from "vitest";
import { ObjectUrlRegistry } from "../../../ui/state/media/objectUrls";
import { filesFromDataTransfer, routeDroppedFiles, type DroppedFile } from "../../../ui/workspace/composer/fileDrops";

function fakeUrls() {
  let next = 0;
  const revoked: string[] = [];
  const registry = new ObjectUrlRegistry({
    createObjectURL: () => `blob:test/${next++}`,
    revokeObjectURL: (url) => revoked.push(url),
  });
  return { registry, revoked };
}

const dropOf = (...files: File[]) => ({ files: files as unknown as FileList });

describe("filesFromDataTransfer", () => {
  it("keeps each file, fills empty names and types, and previews images only", () => {
    const { registry } = fakeUrls();
    const image = new File(["png"], "shot.png", { type: "image/png" });
    const text = new File(["hello"], "notes.txt", { type: "text/plain" });
    const blank = new File(["?"], "", { type: "" });
    const dropped = filesFromDataTransfer(dropOf(image, text, blank), registry);
    expect(dropped.map(({ file, ...rest }) => ({ same: file, ...rest }))).toEqual([
      { same: image, name: "shot.png", mime: "image/png", sizeBytes: 3, previewUrl: "blob:test/0" },
      { same: text, name: "notes.txt", mime: "text/plain", sizeBytes: 5, previewUrl: undefined },
      { same: blank, name: "file", mime: "application/octet-stream", sizeBytes: 1, previewUrl: undefined },
    ]);
    expect(dropped[0]?.file).toBe(image);
    expect(registry.blobFor("blob:test/0")).toBe(image);
  });

  it("gives nothing for a drop without files", () => {
    const { registry } = fakeUrls();
    expect(filesFromDataTransfer({ files: [] as unknown as FileList }, registry)).toEqual([]);
    expect(filesFromDataTransfer(null, registry)).toEqual([]);
    expect(registry.size).toBe(0);
  });
});

describe("routeDroppedFiles", () => {
  const file = (name: string, mime: string): DroppedFile => ({ file: new File(["x"], name, { type: mime }), name, mime, sizeBytes: 1 });
  const files = [file("a.png", "image/png"), file("b", "")];
  let clock = 1000;
  const now = () => clock++;

  it.each([
    [{ zone: "agent-rail", agentId: "other", activeAgentId: "me" }, "other", true],
    [{ zone: "agent-rail", agentId: "me", activeAgentId: "me" }, "me", false],
    [{ zone: "agent-rail", activeAgentId: "me" }, "me", false],
    [{ zone: "chat-area", activeAgentId: "me" }, "me", false],
  ] as const)("%j → %s (switch %s)", (target, agentId, switches) => {
    const routing = routeDroppedFiles(target, files, now);
    expect(routing.targetAgentId).toBe(agentId);
    expect(routing.shouldSwitchAgent).toBe(switches);
  });

  it("makes one attachment per file with its own time, the file itself and its kind", () => {
    clock = 5000;
    const routing = routeDroppedFiles({ zone: "chat-area", activeAgentId: "me" }, files, now);
    expect(routing.attachments.map((a, i) => [a.id, a.mime, a.kind, a.file === files[i]?.file])).toEqual([
      ["drop-5000-0-a.png", "image/png", "image", true],
      ["drop-5001-1-b", "application/octet-stream", "file", true],
    ]);
  });
});
