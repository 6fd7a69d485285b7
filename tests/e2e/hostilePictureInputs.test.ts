// A hostile agent's pictures in the real program, the inputs that must cost nothing: pictures of
// 16000 × 16000 pixels in files of a few hundred KiB (the web process's memory stays near what it
// was, while their rows are on screen and after they left it), addresses that name another agent's
// stored picture or carry the picture inline as a "data:" address (nothing of the other agent is
// shown, nothing inline reaches an image element), ids too long for a file name (each file stored
// under a name of its own, the picture shown from the host's address) and a write the disk refuses
// (the picture arrives as not downloaded with its note, and the ledger charges nothing for it).
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { PICTURE_PATH } from "../../ui/connection/platform/fileBytes";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { encodeFlatGreyPng, encodePng } from "../../scripts/assets/png";
import { pictureBombPng } from "../support/hostilePictures";
import { BUILD_DIR } from "../support/paths";
import { usePeerSuite } from "./peerSuite";
import { BOUND_KIB, imagesOf, launch, launchWithBaseline, ledgerTotalsOf, releasedRssKiB, rowShown, rowText, settledRssKiB } from "./pictureRows";
import { loadScaledMs } from "../support/loadFactor";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const BOMBS = 2;
/** Pictures just within the bound, drawn one after another. */
const LARGE_PICTURES = 8;
/** How much the web process may grow while they are shown: each is drawn at its box's size, not decoded whole. */
const SHOWN_LARGE_BOUND_KIB = 160 * 1024;

function smallPng(rgb: [number, number, number]): Buffer {
  const side = 40;
  const rgba = new Uint8Array(side * side * 4);
  for (let i = 0; i < side * side; i += 1) rgba.set([...rgb, 255], i * 4);
  return encodePng({ width: side, height: side, rgba }, 3);
}

describe("a hostile agent's pictures that must cost nothing, in the real program", { timeout: loadScaledMs(600_000) }, () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it("pictures of 16000 × 16000 pixels: neither stored nor decoded, told in their bubbles; memory stays bounded while shown and after", async () => {
    const talk = suite.peer.agent.enableConversations();
    const { page, deviceId, filesFolder } = await launch(suite);
    const bomb = pictureBombPng().toString("base64");
    // the same conversation without the pictures: their captions as messages
    const plain = talk.upcomingRowId(deviceId, BOMBS);
    for (let i = 0; i < BOMBS; i += 1) talk.say(deviceId, `Без картинки ${i + 1}`);
    await page.waitFor(rowShown(plain), 60_000);
    const withoutKiB = await settledRssKiB(suite);

    for (let i = 0; i < BOMBS; i += 1) {
      talk.push(deviceId, { t: "image", id: `bomb-${i}`, mime: "image/png", name: `bomb-${i}.png`, data_b64: bomb, caption: `Бомба ${i + 1}` });
    }
    for (let i = 0; i < BOMBS; i += 1) await page.waitFor(rowShown(`bomb-${i}`), 120_000);
    const shownKiB = await settledRssKiB(suite);
    await page.screenshotPng().then((png) => writeFileSync(join(SCREENSHOTS, "real-picture-bomb.png"), png));
    const bubbles: string[] = [];
    for (let i = 0; i < BOMBS; i += 1) bubbles.push(await rowText(page, `bomb-${i}`));

    // 60 messages push the pictures out of view
    const last = talk.upcomingRowId(deviceId, 60);
    for (let i = 0; i < 60; i += 1) talk.say(deviceId, `Сообщение ${i + 1}`);
    await page.waitFor(rowShown(last), 120_000);
    const afterKiB = await settledRssKiB(suite);
    console.log(
      `picture bombs: web process ${Math.round(withoutKiB / 1024)} MiB without them, ${Math.round(shownKiB / 1024)} MiB shown, ${Math.round(afterKiB / 1024)} MiB after they left the view`,
    );
    expect(shownKiB - withoutKiB).toBeLessThan(BOUND_KIB);
    expect(afterKiB - withoutKiB).toBeLessThan(BOUND_KIB);
    bubbles.forEach((text, i) => expect(text).toContain(`Изображение «bomb-${i}.png» не показано: 16000 × 16000 пикселей`));
    const stored = (() => {
      try {
        return readdirSync(filesFolder);
      } catch {
        return [];
      }
    })();
    expect(stored.filter((name) => name.startsWith("bomb"))).toEqual([]);
  });

  it("pictures within the bound cost their drawn size while shown, and are let go once their rows leave the view", async () => {
    const { talk, page, deviceId, withoutKiB } = await launchWithBaseline(suite, "Без картинок");
    // each 64 MiB if decoded whole; all of them at once would pass the bound
    const large = encodeFlatGreyPng(4096, 4096, 90).toString("base64");
    for (let i = 0; i < LARGE_PICTURES; i += 1) {
      talk.push(deviceId, { t: "image", id: `large-${i}`, mime: "image/png", name: `large-${i}.png`, data_b64: large });
      await page.waitFor(rowShown(`large-${i}`), 60_000);
      await page.waitFor(
        `return [...document.querySelectorAll('[data-message-id="large-${i}"] img')].some((img) => img.complete && img.naturalWidth > 0);`,
        60_000,
      );
    }
    const shownKiB = await settledRssKiB(suite);
    const last = talk.upcomingRowId(deviceId, 60);
    for (let i = 0; i < 60; i += 1) talk.say(deviceId, `Сообщение ${i + 1}`);
    await page.waitFor(rowShown(last), 120_000);
    const after = await releasedRssKiB(suite, withoutKiB + BOUND_KIB);
    console.log(
      `${LARGE_PICTURES} pictures of 4096 × 4096: web process ${Math.round(withoutKiB / 1024)} MiB without them, ${Math.round(shownKiB / 1024)} MiB after each was drawn, ${Math.round(after.kib / 1024)} MiB ${after.seconds} s after they left the view`,
    );
    expect(shownKiB - withoutKiB).toBeLessThan(SHOWN_LARGE_BOUND_KIB);
    expect(after.kib - withoutKiB).toBeLessThan(BOUND_KIB);
  });

  it("another agent's stored picture named by path, and pictures carried inline as data addresses: nothing of the other agent shown, nothing inline in the page", async () => {
    const talk = suite.peer.agent.enableConversations();
    const { page, deviceId, agentsRoot, filesFolder } = await launch(suite);
    // a picture another agent stored earlier
    const theirs = "orv-agents/other-agent/orv-files/secret.png";
    mkdirSync(join(agentsRoot, "other-agent", "orv-files"), { recursive: true });
    writeFileSync(join(agentsRoot, "other-agent", "orv-files", "secret.png"), smallPng([200, 30, 30]));
    const inline = `data:image/png;base64,${smallPng([30, 200, 30]).toString("base64")}`;
    const bombInline = `data:image/png;base64,${pictureBombPng().toString("base64")}`;

    const lastRow = talk.upcomingRowId(deviceId, 1);
    talk.push(deviceId, { t: "image", id: "foreign-url", url: theirs, caption: "чужая по адресу" });
    talk.push(deviceId, { t: "image", id: "inline-url", url: inline, name: "inline.png", caption: "в адресе" });
    talk.push(deviceId, { t: "image", id: "inline-bomb", url: bombInline, name: "bomb.png", caption: "бомба в адресе" });
    talk.say(deviceId, "вложения", {
      attachments: [
        { kind: "image", name: "secret.png", mime: "image/png", size: 1, uri: theirs },
        { kind: "image", name: "climb.png", mime: "image/png", size: 1, uri: `orv-agents/${deviceFolderName(deviceId)}/../other-agent/orv-files/secret.png` },
        { kind: "image", name: "inline.png", mime: "image/png", size: 1, uri: inline },
      ],
    });
    await page.waitFor(rowShown(lastRow), 60_000);
    for (const id of ["inline-url", "inline-bomb"]) await page.waitFor(rowShown(id), 60_000);
    await page.stillFrame(60_000);
    await page.screenshotPng().then((png) => writeFileSync(join(SCREENSHOTS, "real-picture-foreign-addresses.png"), png));

    const images = await page.execute<{ src: string; drawn: boolean }[]>(
      `return [...document.querySelectorAll(".orv-msg-row img")].map((img) => ({ src: decodeURIComponent(img.getAttribute("src") ?? ""), drawn: img.complete && img.naturalWidth > 0 }));`,
    );
    expect(images.filter((img) => img.src.includes("other-agent"))).toEqual([]);
    expect(images.filter((img) => img.src.startsWith("data:"))).toEqual([]);
    expect(await imagesOf(page, "foreign-url")).toEqual([]);
    expect((await imagesOf(page, lastRow)).filter((img) => img.drawn)).toEqual([]);
    // the picture carried in a data address is stored as the agent's own and shown from the host's address
    const shownInline = await imagesOf(page, "inline-url");
    expect(shownInline.map((img) => img.src.split("?")[0])).toEqual([PICTURE_PATH]);
    expect(readdirSync(filesFolder)).toContain("inline-url.png");
    expect(await rowText(page, "inline-bomb")).toContain("Изображение «bomb.png» не показано: 16000 × 16000 пикселей");
  });

  it("ids too long for a file name: each file under a name of its own, the picture shown from its file; a refused write shows as not downloaded and costs nothing", async () => {
    const talk = suite.peer.agent.enableConversations();
    const { page, deviceId, filesFolder } = await launch(suite);
    const shared = "a".repeat(280);
    const picture = smallPng([30, 30, 200]);
    // the file a write will be refused for: a folder stands at its path
    mkdirSync(join(filesFolder, "blocked.png"), { recursive: true });

    talk.push(deviceId, {
      t: "image",
      id: `${shared}-picture`,
      mime: "image/png",
      name: "long.png",
      data_b64: picture.toString("base64"),
      caption: "длинный id",
    });
    for (const n of [1, 2]) {
      const text = Buffer.from(`документ ${n}`).toString("base64");
      talk.push(deviceId, {
        t: "document",
        id: `${shared}-doc-${n}`,
        attachment_id: `${shared}-doc-${n}`,
        name: "same.txt",
        mime: "text/plain",
        data_b64: text,
        ts: Date.now() / 1000,
      });
    }
    talk.push(deviceId, { t: "image", id: "blocked", mime: "image/png", name: "blocked.png", data_b64: picture.toString("base64"), caption: "не записать" });
    await page.waitFor(rowShown("blocked"), 60_000);
    await page.waitFor(rowShown(`${shared}-doc-2`), 60_000);
    await page.waitFor(`return [...document.querySelectorAll("img.orv-att-image-thumb")].some((img) => img.complete && img.naturalWidth > 0);`, 30_000);

    // the picture: stored, shown from the host's address
    expect(await page.execute<number>(`return document.querySelectorAll("img[src^='data:']").length;`)).toBe(0);
    const stored = readdirSync(filesFolder).filter((name) => name !== "blocked.png");
    expect(stored).toHaveLength(3);
    for (const name of stored) expect(Buffer.byteLength(name)).toBeLessThanOrEqual(255);
    // the two documents: two files, each with its own content
    const documents = stored.filter((name) => name.endsWith("same.txt")).map((name) => readFileSync(join(filesFolder, name), "utf8"));
    expect(documents.sort()).toEqual(["документ 1", "документ 2"]);

    // the refused write: not downloaded, its note in the bubble, nothing of it in the ledger
    expect(await rowText(page, "blocked")).toContain("Не удалось сохранить «blocked.png» от агента");
    expect(await imagesOf(page, "blocked")).toEqual([]);
    const onDisk = stored.reduce((sum, name) => sum + statSync(join(filesFolder, name)).size, 0);
    expect(await ledgerTotalsOf(page, deviceId)).toEqual({ bytes: onDisk, files: stored.length });
  });
});
