// The snapshot's message view carries a message's attachments: received pictures, voice messages and
// documents (stored by the incoming-media functions) and the user's own attachments on the echo, with
// page addresses as preview addresses and everything else as the file's local path.
import { describe, expect, it } from "vitest";
import { documentAttachmentOf, type ChatMessage } from "../../../ui/state/chatMessage";
import { messageViewOf } from "../../../ui/state/desktopSnapshot";
import { mayShowAsPicture } from "../../../ui/state/media/attachmentViews";
import { incomingAgentImage, incomingAgentMedia, type MediaFolder } from "../../../ui/state/media/incomingMedia";
import type { MessageAttachment } from "../../../ui/state/viewRecords";
import { pageCheckedPictures } from "../../../ui/state/media/checkedPictures";
import { base64Of, pngHeader } from "../../support/pictureHeaders";

const NOW = Date.UTC(2026, 3, 4, 5, 6, 7);
/** A folder that writes nothing and, as the agent's folder does, marks a checked picture's path. */
const folder: MediaFolder = {
  documentDirectory: "orv-agents/dev/",
  makeDirectory: async () => undefined,
  writeBase64: async (path, _base64, checkedPicture) => {
    if (checkedPicture) pageCheckedPictures().add(path);
    else pageCheckedPictures().remove(path);
    return true;
  },
};
const PNG_B64 = base64Of(pngHeader(2, 2));

const viewOf = (message: ChatMessage) => messageViewOf(message, "dev", "main");

describe("attachments in the message view", () => {
  it.each<[string, () => Promise<ChatMessage | null | undefined>, MessageAttachment[]]>([
    [
      "a picture without a caption or archive id shows from its stored file, its type told by the extension",
      () => incomingAgentImage({ t: "image", id: "i1", mime: "image/png", data_b64: PNG_B64 }, folder, NOW),
      [{ id: "i1:image", kind: "image", name: "i1.png", mime: "image/png", sizeBytes: 0, localPath: "orv-agents/dev/orv-files/i1.png" }],
    ],
    [
      "an archived picture shows once, under its archive id and name",
      () => incomingAgentImage({ t: "image", id: "i2", attachment_id: "att-7", name: "cat.png", size: 9, mime: "image/png", data_b64: PNG_B64 }, folder, NOW),
      [{ id: "att-7", kind: "image", name: "cat.png", mime: "image/png", sizeBytes: 9, localPath: "orv-agents/dev/orv-files/att-7.png" }],
    ],
    [
      "a picture that could not be stored shows as not downloaded, never from a data address",
      () =>
        incomingAgentImage(
          { t: "image", id: "i3", mime: "image/png", data_b64: PNG_B64 },
          { ...folder, writeBase64: () => Promise.reject(new Error("disk_full")) },
          NOW,
        ),
      [{ id: "i3", kind: "image", name: "i3.png", mime: "image/png", sizeBytes: 0 }],
    ],
    [
      "a voice message plays from its stored file and knows its length",
      () => incomingAgentMedia({ t: "voice", id: "v1", name: "hi.wav", mime: "audio/wav", size: 48044, duration_ms: 3000, data_b64: "AA" }, folder, NOW),
      [{ id: "v1:audio", kind: "audio", name: "v1-hi.wav", mime: "audio/wav", sizeBytes: 0, durationSec: 3, localPath: "orv-agents/dev/orv-files/v1-hi.wav" }],
    ],
    [
      "a PDF document is a PDF chip with its stored file, name, type and size",
      () => incomingAgentMedia({ t: "document", id: "d1", name: "отчёт.pdf", mime: "application/pdf", size: 812, caption: "вот", data_b64: "AA" }, folder, NOW),
      [
        {
          id: "d1:document",
          kind: "pdf",
          name: "отчёт.pdf",
          mime: "application/pdf",
          sizeBytes: 812,
          localPath: `orv-agents/dev/orv-files/d1-${encodeURIComponent("отчёт.pdf")}`,
        },
      ],
    ],
    [
      "an archived document shows its record once",
      () => incomingAgentMedia({ t: "document", id: "d2", attachment_id: "a9", name: "notes.txt", mime: "text/plain", size: 5, data_b64: "AA" }, folder, NOW),
      [{ id: "a9", kind: "file", name: "notes.txt", mime: "text/plain", sizeBytes: 5, localPath: "orv-agents/dev/orv-files/a9-notes.txt" }],
    ],
  ])("%s", async (_name, receive, expected) => {
    const message = await receive();
    expect(viewOf(message!).attachments).toEqual(expected);
  });

  it.each([
    ["a right-to-left override", "\u202Etxt.exe", "txt.exe"],
    ["zero-width characters, NUL and isolates", "re\u200Bport\u0000\u2066.pdf\u2069", "report.pdf"],
    ["a name of nothing but controls, which falls back to the plain word", "\u202E\u200B\u0000", "Файл"],
  ])("an agent's file name is shown cleaned: %s", async (_case, name, shown) => {
    const document = await incomingAgentMedia({ t: "document", id: "d1", attachment_id: "a1", name, data_b64: "AA" }, folder, NOW);
    const [view] = viewOf(document).attachments!;
    expect([view!.name, view!.sizeBytes]).toEqual([shown, 0]);
  });

  it("keeps a caption as the text and leaves messages without media free of attachments", async () => {
    const document = await incomingAgentMedia({ t: "document", id: "d1", name: "a.pdf", caption: "подпись", data_b64: "AA" }, folder, NOW);
    expect(viewOf(document).text).toBe("подпись");
    expect(viewOf({ id: "m", role: "assistant", kind: "text", content: "hi", createdAt: "", ts: NOW })).not.toHaveProperty("attachments");
  });

  it("reads attachment records of any shape without failing, and shows the user's echo attachments", () => {
    const message: ChatMessage = {
      id: "u1",
      role: "user",
      kind: "text",
      content: "",
      createdAt: "",
      ts: NOW,
      status: "sending",
      attachments: [
        { kind: "image", archived: false, name: "shot.png", mime: "image/png", size: 3, uri: "data:image/png;base64,AQID" },
        { kind: "document", archived: false, name: "big.mp4", mime: "video/mp4", size: 900, uri: "/home/u/big.mp4" },
        // from an agent's msg frame, unchecked
        { kind: 5, name: ["x"], size: "9", uri: 7 } as unknown as NonNullable<ChatMessage["attachments"]>[number],
        null as unknown as NonNullable<ChatMessage["attachments"]>[number],
      ],
    };
    expect(viewOf(message).attachments).toEqual([
      { id: "u1:0", kind: "image", name: "shot.png", mime: "image/png", sizeBytes: 3, previewUrl: "data:image/png;base64,AQID" },
      { id: "u1:1", kind: "file", name: "big.mp4", mime: "video/mp4", sizeBytes: 900, localPath: "/home/u/big.mp4" },
      { id: "u1:2", kind: "file", name: "Файл", mime: "", sizeBytes: 0 },
    ]);
  });

  it("shows an agent's stored file as a picture only while a checked picture is what was written there", async () => {
    const path = "orv-agents/dev/orv-files/p-bomb.png";
    const named: ChatMessage = {
      id: "m",
      role: "assistant",
      kind: "text",
      content: "",
      createdAt: "",
      ts: NOW,
      attachments: [{ kind: "image", archived: false, name: "bomb.png", mime: "image/png", size: 9, uri: path }],
    };
    const kindOf = () => messageViewOf({ ...named }, "dev", "main").attachments?.[0]?.kind;
    await incomingAgentMedia({ t: "document", id: "p", name: "bomb.png", data_b64: PNG_B64 }, folder, NOW);
    expect(kindOf()).toBe("file");
    await incomingAgentImage({ t: "image", id: "p-bomb", mime: "image/png", data_b64: PNG_B64 }, folder, NOW);
    expect(kindOf()).toBe("image");
    await incomingAgentMedia({ t: "document", id: "p", name: "bomb.png", data_b64: PNG_B64 }, folder, NOW);
    expect(kindOf()).toBe("file");
    expect(mayShowAsPicture(path)).toBe(false);
    expect(mayShowAsPicture("/home/u/photo.png")).toBe(true);
  });
});

describe("a message's own document as an attachment record", () => {
  const base = { id: "d", role: "assistant", kind: "document", content: "", createdAt: "" } as const;
  it.each([
    ["none without a file", {}, undefined],
    ["none for an empty address", { documentUri: "" }, undefined],
    [
      "its file, name, type and size",
      { documentUri: "/docs/a.pdf", documentName: "a.pdf", documentMime: "application/pdf", documentSize: 812 },
      { kind: "document", archived: false, name: "a.pdf", mime: "application/pdf", size: 812, uri: "/docs/a.pdf" },
    ],
    [
      "empty name and type, no size, when the message names none",
      { documentUri: "/docs/x" },
      { kind: "document", archived: false, name: "", mime: "", size: 0, uri: "/docs/x" },
    ],
  ])("%s", (_name, fields, expected) => {
    expect(documentAttachmentOf({ ...base, ...fields })).toEqual(expected);
  });
});
