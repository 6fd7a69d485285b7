// The addresses an agent names in its frames: a path is kept only inside the agent's own folder, a
// data address never as it stands.
import { describe, expect, it } from "vitest";
import { agentAddress, ownAttachmentAddresses } from "../../../ui/state/media/agentAddresses";
import { messageViewOf } from "../../../ui/state/desktopSnapshot";
import type { ChatMessage } from "../../../ui/state/chatMessage";

const OWN = "orv-agents/dev-a/";

describe("an address an agent names", () => {
  it.each([
    ["its own stored picture", "orv-agents/dev-a/orv-files/p.png", "own-path"],
    ["another agent's stored picture", "orv-agents/dev-b/orv-files/p.png", "refused"],
    ["a folder whose name starts like its own", "orv-agents/dev-ab/orv-files/p.png", "refused"],
    ["a climb out of its folder", "orv-agents/dev-a/../dev-b/orv-files/p.png", "refused"],
    ["a dot component", "orv-agents/dev-a/./orv-files/p.png", "refused"],
    ["an empty component", "orv-agents/dev-a//p.png", "refused"],
    ["a backslash", "orv-agents/dev-a/orv-files\\..\\p.png", "refused"],
    ["its folder itself", "orv-agents/dev-a/", "refused"],
    ["an absolute path into its folder", "/home/u/.local/share/com.tavimor.desktop/orv-agents/dev-a/orv-files/p.png", "refused"],
    ["an archive download", "orv-archive/dev-b/p.png", "refused"],
    ["a file address", "file:///home/u/p.png", "refused"],
    ["the host's picture address", "/__host/picture?path=orv-agents/dev-b/p.png&sig=00", "refused"],
    ["a web address", "https://example.org/p.png", "web"],
    ["a data address", " DATA:image/png;base64,AAAA", "data"],
  ])("%s", (_case, address, kind) => {
    expect(agentAddress(OWN, address).kind).toBe(kind);
  });

  it("an agent without a folder owns no path", () => {
    expect(agentAddress("", "orv-agents/dev-a/orv-files/p.png").kind).toBe("refused");
  });

  it("a message keeps the addresses of the agent's own files and drops the rest, keeping each attachment", () => {
    const file = (kind: "image" | "document", name: string) => ({ kind, name, mime: "", size: 0, archived: false });
    const records = [
      { ...file("image", "own.png"), uri: "orv-agents/dev-a/orv-files/own.png" },
      { ...file("image", "theirs.png"), uri: "orv-agents/dev-b/orv-files/theirs.png" },
      { ...file("image", "inline.png"), uri: "data:image/png;base64,AAAA" },
      file("document", "no-uri.pdf"),
    ];
    expect(ownAttachmentAddresses(OWN, records)).toEqual([records[0], file("image", "theirs.png"), file("image", "inline.png"), records[3]]);
  });
});

describe("a conversation's view of paths into the agents' files", () => {
  it("shows the agent's own files and the user's, never another agent's, however they came in", () => {
    const message: ChatMessage = {
      id: "m",
      role: "user",
      kind: "image",
      content: "",
      ts: 1,
      createdAt: "",
      imageUri: "orv-agents/dev-b/orv-files/theirs.png",
      attachments: [
        { kind: "image", archived: false, name: "own.png", mime: "image/png", size: 1, uri: "orv-agents/dev-a/orv-files/own.png" },
        { kind: "image", archived: false, name: "picked.png", mime: "image/png", size: 1, uri: "/home/u/Pictures/picked.png" },
      ],
    };
    const views = messageViewOf(message, "dev-a", "main").attachments ?? [];
    expect(views.map((view) => [view.name, view.localPath])).toEqual([
      ["own.png", "orv-agents/dev-a/orv-files/own.png"],
      ["picked.png", "/home/u/Pictures/picked.png"],
      ["theirs.png", undefined],
    ]);
  });
});
