import { describe, expect, it } from "vitest";
import { validateFrame } from "../../../ui/connection/protocol/frameCodec";
import type { MediaFrame } from "../../../ui/connection/protocol/frames";
import { clockText } from "../../../ui/state/chatMessage";
import * as incoming from "../../../ui/state/media/incomingMedia";
import { fileStem, MAX_FILE_NAME_BYTES, storedFileName, type MediaFolder } from "../../../ui/state/media/incomingMedia";
import { pageCheckedPictures } from "../../../ui/state/media/checkedPictures";
import { base64Of, gifHeader, jpegHeader, pngHeader } from "../../support/pictureHeaders";
import { animatedPng } from "../../support/animatedPictures";

type Fields = Record<string, unknown>;
type Rest<F extends (...args: never[]) => unknown> = Parameters<F> extends [unknown, ...infer R] ? R : never;

/** A media frame as the connection hands it on: through the decoder, which leaves out members of another type. */
const decoded = (frame: Fields) => validateFrame(frame) as MediaFrame;
const detectImageType = (fields: Fields) => incoming.detectImageType(decoded({ t: "image", ...fields }));
const incomingAgentImage = (frame: Fields, ...rest: Rest<typeof incoming.incomingAgentImage>) => incoming.incomingAgentImage(decoded(frame), ...rest);
const incomingAgentMedia = (frame: Fields, ...rest: Rest<typeof incoming.incomingAgentMedia>) => incoming.incomingAgentMedia(decoded(frame), ...rest);
const mediaStorageFailure = (frame: Fields, ...rest: Rest<typeof incoming.mediaStorageFailure>) => incoming.mediaStorageFailure(decoded(frame), ...rest);

const NOW = 1_700_000_123_456;
/** Small pictures whose headers read: a PNG, a JPEG and a GIF. */
const PNG = base64Of(pngHeader(2, 2));
const JPEG = base64Of(jpegHeader(2, 2));
const GIF = base64Of(gifHeader(2, 2));
const random = () => 0.123456789;

/** A folder that records its calls and can be told to fail, or to admit no file (`room` false). */
function folder(documentDirectory: string, fail: "none" | "mkdir" | "write" = "none", room = true) {
  const calls: string[] = [];
  const files = new Map<string, string>();
  const media: MediaFolder = {
    documentDirectory,
    async makeDirectory(path) {
      calls.push(`mkdir ${path}`);
      if (fail === "mkdir") throw new Error("mkdir_failed");
    },
    async writeBase64(path, base64, checkedPicture) {
      calls.push(`write ${path}${checkedPicture ? " (picture)" : ""}`);
      if (fail === "write") throw new Error("disk_full");
      if (!room) return false;
      files.set(path, base64);
      if (checkedPicture) pageCheckedPictures().add(path);
      else pageCheckedPictures().remove(path);
      return true;
    },
  };
  return { media, calls, files };
}

describe("detectImageType", () => {
  it.each([
    [{ mime: "IMAGE/JPG; q=1" }, "image/jpeg", "jpg"],
    [{ mime: " image/webp " }, "image/webp", "webp"],
    [{ mime: "image/heic" }, "image/heic", "heic"],
    [{ mime: "image/tiff" }, "image/tiff", "tiff"],
    [{ mime: "image/x-unknown", data_b64: "R0lGODlhAQ" }, "image/gif", "gif"],
    [{ data_b64: "/9j/4AAQ" }, "image/jpeg", "jpg"],
    [{ data_b64: "UklGRiQ" }, "image/webp", "webp"],
    [{ data_b64: "iVBORw0" }, "image/png", "png"],
    [{ mime: 42, data_b64: 7 }, "image/png", "png"],
    [{}, "image/png", "png"],
  ])("%j -> %s", (frame, mime, extension) => {
    expect(detectImageType(frame)).toEqual({ mime, extension });
  });
});

describe("incomingAgentImage", () => {
  it("stores the picture under the agent's folder; the message holds the file's path, no data address", async () => {
    const { media, calls, files } = folder("orv-agents/dev/");
    const m = await incomingAgentImage({ t: "image", id: "img-1", data_b64: PNG, caption: "cat", ts: 5 }, media, NOW);
    expect(m).toEqual({
      id: "img-1",
      role: "assistant",
      kind: "image",
      content: "cat",
      imageUri: "orv-agents/dev/orv-files/img-1.png",
      ts: NOW,
      createdAt: clockText(NOW),
    });
    expect(calls).toEqual(["mkdir orv-agents/dev/orv-files/", "write orv-agents/dev/orv-files/img-1.png (picture)"]);
    expect(files.get("orv-agents/dev/orv-files/img-1.png")).toBe(PNG);
    expect(JSON.stringify(m)).not.toContain("data:");
  });

  it.each([
    [
      "within the quota: stored, its bytes entered",
      true,
      { id: "p", attachment_id: "a1" },
      "a1.png",
      { imageUri: "orv-agents/dev/orv-files/a1.png", uri: "orv-agents/dev/orv-files/a1.png" },
    ],
    ["over the quota with an archive copy: not downloaded", false, { id: "p", attachment_id: "a1" }, "a1.png", { imageUri: undefined, uri: undefined }],
    ["over the quota without an archive copy: not downloaded either, nothing kept", false, { id: "p" }, "p.png", { imageUri: undefined, uri: undefined }],
  ] as const)("%s", async (_name, room, fields, file, expected) => {
    const { media, files, calls } = folder("orv-agents/dev/", "none", room);
    const m = await incomingAgentImage({ t: "image", ...fields, data_b64: PNG }, media, NOW);
    expect(calls.filter((call) => call.startsWith("write"))).toEqual([`write orv-agents/dev/orv-files/${file} (picture)`]);
    expect(files.size).toBe(room ? 1 : 0);
    expect(m!.imageUri).toBe(expected.imageUri);
    expect(m!.attachments?.[0]?.uri).toBe(expected.uri);
    if (!room) expect(JSON.stringify(m)).not.toContain(PNG);
    const id = "attachment_id" in fields ? "a1" : "p";
    if (!room || "attachment_id" in fields) expect(m!.attachments).toMatchObject([{ id, kind: "image", name: file, mime: "image/png" }]);
  });

  it.each([
    ["a web address", { url: "https://x/y.png" }, "https://x/y.png"],
    ["the agent's own stored picture", { url: "orv-agents/dev/orv-files/shown.png" }, "orv-agents/dev/orv-files/shown.png"],
    ["data wins over url", { url: "https://x/y.png", data_b64: JPEG }, "orv-agents/dev/orv-files/i.jpg"],
    ["a data address is stored as inline data is", { url: `data:image/gif;base64,${GIF}` }, "orv-agents/dev/orv-files/i.gif"],
  ])("%s", async (_name, fields, uri) => {
    const { media } = folder("orv-agents/dev/");
    await incomingAgentImage({ t: "image", id: "shown", data_b64: PNG }, media, NOW);
    expect((await incomingAgentImage({ t: "image", id: "i", ...fields }, media, NOW))!.imageUri).toBe(uri);
  });

  it.each([
    [
      "a document's file",
      async (media: MediaFolder) => void (await incomingAgentMedia({ t: "document", id: "d", name: "bomb.png", data_b64: PNG }, media, NOW)),
    ],
    [
      "a picture's file a document overwrote",
      async (media: MediaFolder) => {
        await incomingAgentImage({ t: "image", id: "d-bomb", data_b64: PNG }, media, NOW);
        await incomingAgentMedia({ t: "document", id: "d", name: "bomb.png", data_b64: PNG }, media, NOW);
      },
    ],
    ["a path nothing was stored at", async () => undefined],
  ])("an image frame naming %s of the agent's own is not shown; the bubble says why", async (_name, store) => {
    const { media } = folder("orv-agents/dev/");
    await store(media);
    const m = await incomingAgentImage({ t: "image", id: "i", name: "bomb.png", url: "orv-agents/dev/orv-files/d-bomb.png" }, media, NOW);
    expect(m).toMatchObject({ content: "Изображение «bomb.png» не показано: файл сохранён не как изображение", attachments: [{ id: "i", kind: "image" }] });
    expect(m!.imageUri).toBeUndefined();
    expect(m!.attachments![0]!.uri).toBeUndefined();
  });

  it("an animation past the bound is stored as its first frame; the bubble says so", async () => {
    const { media, files } = folder("f/");
    const m = await incomingAgentImage({ t: "image", id: "a", name: "anim.png", data_b64: base64Of(animatedPng(600, 600, 100)) }, media, NOW);
    expect(m).toMatchObject({
      imageUri: "f/orv-files/a.png",
      content: "Изображение «anim.png» показано первым кадром: анимация из 100 кадров по 600 × 600 пикселей, больше предела в 16,8 мегапикселя",
    });
    const stored = Buffer.from(files.get("f/orv-files/a.png")!, "base64");
    expect(stored.includes(Buffer.from("acTL"))).toBe(false);
    expect(stored.includes(Buffer.from("IDAT"))).toBe(true);
  });

  it.each([
    ["another agent's stored picture", "orv-agents/other/orv-files/a.png"],
    ["a path that climbs out of the agent's folder", "orv-agents/dev/../other/orv-files/a.png"],
    ["an absolute path", "/home/user/.local/share/com.tavimor.desktop/orv-agents/dev/orv-files/a.png"],
    ["a folder's own path", "orv-agents/dev/"],
    ["another scheme", "file:///etc/passwd.png"],
  ])("an image frame naming %s makes no message", async (_name, url) => {
    expect(await incomingAgentImage({ t: "image", id: "i", url }, folder("orv-agents/dev/").media, NOW)).toBeNull();
  });

  it("makes no message without data or address", async () => {
    expect(await incomingAgentImage({ t: "image", id: "i", url: 5 }, folder("").media, NOW)).toBeNull();
  });

  it("archived without attachment_id: the attachment id is the frame id; the name comes from the stem", async () => {
    const m = await incomingAgentImage({ t: "image", id: "pic.v2.png", archived: true, data_b64: GIF, size: "big" }, folder("f/").media, NOW);
    expect(m!.attachments).toEqual([
      {
        kind: "image",
        id: "pic.v2.png",
        archived: true,
        name: "pic_v2_png.gif",
        mime: "image/gif",
        size: 0,
        uri: "f/orv-files/pic_v2_png.gif",
      },
    ]);
  });

  it("with neither id nor attachment id gets a generated id", async () => {
    const m = await incomingAgentImage({ t: "image", data_b64: PNG }, folder("f/").media, NOW, random);
    expect(m!.id).toBe(`image-${NOW}-${(0.123456789).toString(36).slice(2, 12)}`);
  });

  it.each([
    ["a failed write", "f/", "write", "Не удалось сохранить «pic.png» от агента: disk_full"],
    ["a failed folder", "f/", "mkdir", "Не удалось сохранить «pic.png» от агента: mkdir_failed"],
    ["no folder", "", "none", "Не удалось сохранить «pic.png» от агента: media_storage_unavailable"],
  ] as const)("%s: not downloaded, with the reason in the bubble and no data address", async (_name, dir, fail, note) => {
    const { media } = folder(dir, fail);
    const m = await incomingAgentImage({ t: "image", id: "m", attachment_id: "att.1", name: "pic.png", caption: "кот", data_b64: PNG }, media, NOW);
    expect(m).toMatchObject({ id: "m", content: `кот\n\n${note}`, attachments: [{ id: "att.1", name: "pic.png", archived: false }] });
    expect(m!.imageUri).toBeUndefined();
    expect(m!.attachments![0]!.uri).toBeUndefined();
    expect(JSON.stringify(m)).not.toContain(PNG);
  });

  it.each([
    ["a picture bomb", base64Of(pngHeader(16000, 16000)), "16000 × 16000 пикселей, больше предела в 16,8 мегапикселя"],
    ["a picture whose size cannot be read", "iVBORw0KGgo=", "не удалось прочесть его размер"],
    ["a data address of a picture bomb", undefined, "16000 × 16000 пикселей, больше предела в 16,8 мегапикселя"],
  ])("%s is neither stored nor shown; the bubble says why", async (_name, data, why) => {
    const { media, calls } = folder("f/");
    const source = data === undefined ? { url: `data:image/png;base64,${base64Of(pngHeader(16000, 16000))}` } : { data_b64: data };
    const m = await incomingAgentImage({ t: "image", id: "b", name: "bomb.png", ...source }, media, NOW);
    expect(m).toMatchObject({ content: `Изображение «bomb.png» не показано: ${why}`, attachments: [{ id: "b", name: "bomb.png", kind: "image" }] });
    expect(m!.imageUri).toBeUndefined();
    expect(calls).toEqual([]);
  });
});

describe("incomingAgentMedia", () => {
  it("stores a voice file under the agent's folder and makes a voice message", async () => {
    const { media, calls, files } = folder("orv-agents/dev-1");
    const m = await incomingAgentMedia(
      {
        t: "voice",
        id: "v-1",
        attachment_id: "a.b",
        archived: true,
        mime: "audio/ogg; codecs=opus",
        data_b64: "T2dn",
        ts: 1_700_000_000,
        duration_ms: 1234.6,
        size: 3,
        caption: "listen",
      },
      media,
      NOW,
    );
    const file = "orv-agents/dev-1/orv-files/a_b-a_b.ogg";
    expect(calls).toEqual(["mkdir orv-agents/dev-1/orv-files/", `write ${file}`]);
    expect(files.get(file)).toBe("T2dn");
    expect(m).toEqual({
      id: "v-1",
      role: "assistant",
      kind: "voice",
      content: "listen",
      ts: 1_700_000_000_000,
      createdAt: clockText(1_700_000_000_000),
      audioUri: file,
      durationMs: 1235,
      attachments: [
        { kind: "audio", id: "a.b", archived: true, voice: true, durationMs: 1235, name: "a_b.ogg", mime: "audio/ogg; codecs=opus", size: 3, uri: file },
      ],
    });
  });

  it("a document without name or mime is named stem.mp3 with the generic mime", async () => {
    const m = await incomingAgentMedia({ t: "document", id: "d-1", data_b64: "AA", ts: 0 }, folder("f/").media, NOW);
    expect(m).toEqual({
      id: "d-1",
      role: "assistant",
      kind: "document",
      content: "",
      ts: NOW,
      createdAt: clockText(NOW),
      documentUri: "f/orv-files/d-1-d-1.mp3",
      documentName: "d-1.mp3",
      documentMime: "application/octet-stream",
    });
  });

  it.each([
    ["audio/wav", "wav"],
    ["audio/mp4", "m4a"],
    ["audio/mpeg", "mp3"],
    [undefined, "mp3"],
  ])("mime %s gives extension %s", async (mime, extension) => {
    const m = await incomingAgentMedia({ t: "voice", id: "v", mime }, folder("f/").media, NOW);
    expect(m.audioUri).toBe(`f/orv-files/v-v.${extension}`);
  });

  it.each([[0], [-5], ["100"], [Number.NaN]])("duration_ms %j gives no duration", async (duration) => {
    const m = await incomingAgentMedia({ t: "voice", id: "v", duration_ms: duration, archived: true }, folder("f/").media, NOW);
    expect(m.durationMs).toBeUndefined();
    expect(m.attachments![0]!.durationMs).toBeUndefined();
  });

  it("encodes names as one path component so nothing climbs out of the folder", async () => {
    const { media, calls } = folder("f/");
    await incomingAgentMedia({ t: "document", id: "../../x", name: "../../../etc/passwd", data_b64: "AA" }, media, NOW);
    expect(calls[1]).toBe("write f/orv-files/__%2F__%2Fx-..%2F..%2F..%2Fetc%2Fpasswd");
    const written = calls[1]!.slice("write f/orv-files/".length);
    expect(written).not.toContain("/");
  });

  it("a lone surrogate in a name does not throw", async () => {
    const m = await incomingAgentMedia({ t: "document", id: "d", name: "bad\uD800.txt" }, folder("f/").media, NOW);
    expect(m.documentUri).toBe("f/orv-files/d-bad%EF%BF%BD.txt");
  });

  it("reads malformed fields as absent instead of losing the message", async () => {
    const m = await incomingAgentMedia({ t: "document", id: "d", mime: 5, name: { x: 1 }, caption: ["c"], size: "9", data_b64: "AA" }, folder("f/").media, NOW);
    expect(m).toMatchObject({ content: "", documentName: "d.mp3", documentMime: "application/octet-stream" });
    expect(m.documentSize).toBeUndefined();
  });

  it("without an id takes the attachment id, else a generated voice- or document- id", async () => {
    expect((await incomingAgentMedia({ t: "voice", attachment_id: "att-7" }, folder("f/").media, NOW)).id).toBe("att-7");
    const suffix = (0.123456789).toString(36).slice(2, 12);
    expect((await incomingAgentMedia({ t: "voice" }, folder("f/").media, NOW, random)).id).toBe(`voice-${NOW}-${suffix}`);
    const doc = await incomingAgentMedia({ t: "document", name: "a.pdf" }, folder("f/").media, NOW, random);
    expect(doc.id).toBe(`document-${NOW}-${suffix}`);
    expect(doc.documentUri).toBe(`f/orv-files/document-${NOW}-${suffix}-a.pdf`);
  });

  it("fails with media_storage_unavailable without a folder, writing nothing", async () => {
    const { media, calls } = folder("");
    await expect(incomingAgentMedia({ t: "voice", id: "v", data_b64: "AA" }, media, NOW)).rejects.toThrow("media_storage_unavailable");
    expect(calls).toEqual([]);
  });

  it.each([
    ["mkdir", "mkdir_failed"],
    ["write", "disk_full"],
  ] as const)("passes a %s failure through", async (fail, message) => {
    await expect(incomingAgentMedia({ t: "voice", id: "v" }, folder("f/", fail).media, NOW)).rejects.toThrow(message);
  });
});

describe("long file names", () => {
  it.each([
    ["a 300-character name keeps its extension", "x".repeat(296) + ".pdf", /^d-x+\.pdf$/],
    ["a long Cyrillic name is cut on whole characters", "я".repeat(200) + ".docx", /^d-(%D1%8F)+\.docx$/],
    ["a long name without an extension is cut", "y".repeat(400), /^d-y+$/],
    ['an overlong "extension" is not kept whole', "z.".padEnd(300, "q"), /^d-z\.q+$/],
  ])("%s and fits one path component", async (_case, name, shape) => {
    const { media, calls } = folder("f/");
    const m = await incomingAgentMedia({ t: "document", id: "d", name, data_b64: "AA" }, media, NOW);
    const stored = m.documentUri!.slice("f/orv-files/".length);
    expect(stored).toMatch(shape);
    expect(stored.length).toBeLessThanOrEqual(MAX_FILE_NAME_BYTES);
    expect(stored.length).toBeGreaterThan(MAX_FILE_NAME_BYTES - 9);
    expect(m.documentName).toBe(name);
    expect(calls[1]).toBe(`write ${m.documentUri}`);
  });

  it("a long archive id leaves room for the name", () => {
    const stored = storedFileName("s".repeat(400), "report.pdf");
    expect(stored).toMatch(/^s{96}-report\.pdf$/);
  });

  it("an archive id of 96 characters or fewer keeps its stem as before", () => {
    expect(fileStem("a.b".padEnd(96, "x"))).toBe("a_b".padEnd(96, "x"));
    expect(fileStem("я".repeat(10))).toBe(encodeURIComponent("я".repeat(10)));
  });

  it("distinct long ids get distinct stems that fit, whatever they share", () => {
    const shared = "x".repeat(200);
    const stems = [`${shared}1`, `${shared}2`, "я".repeat(300), `${"я".repeat(300)}!`].map(fileStem);
    expect(new Set(stems).size).toBe(4);
    for (const stem of stems) {
      expect(stem.length).toBeLessThanOrEqual(96);
      expect(stem).toMatch(/^[^.]+\.[0-9a-f]{32}$/);
      expect(decodeURIComponent(stem.split(".")[0]!)).toBeTruthy();
    }
  });

  it.each([
    ["a picture", { t: "image", data_b64: PNG }, (id: string) => `f/orv-files/${fileStem(id)}.png`],
    ["a document", { t: "document", name: "a.pdf", data_b64: "AA==" }, (id: string) => `f/orv-files/${fileStem(id)}-a.pdf`],
  ])("%s with a 300-character id is stored under a name of its own", async (_name, fields, path) => {
    const { media, files } = folder("f/");
    const ids = ["q".repeat(299) + "1", "q".repeat(299) + "2"];
    for (const id of ids) await (fields.t === "image" ? incomingAgentImage : incomingAgentMedia)({ ...fields, id } as Fields, media, NOW);
    expect([...files.keys()]).toEqual(ids.map(path));
    for (const stored of files.keys()) expect(stored.slice("f/orv-files/".length).length).toBeLessThanOrEqual(MAX_FILE_NAME_BYTES);
  });
});

describe("a received file that cannot be stored", () => {
  it("becomes a system line naming the file and the reason", () => {
    const note = mediaStorageFailure({ t: "document", id: "d-9", name: "\u202Eотчёт.pdf\u2069" }, new Error("disk_full"), NOW);
    expect(note).toEqual({
      id: "storage-failed-d-9",
      role: "session_meta",
      kind: "text",
      content: "Не удалось сохранить «отчёт.pdf» от агента: disk_full",
      ts: NOW,
      createdAt: clockText(NOW),
    });
  });
});
