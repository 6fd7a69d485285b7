// What a hostile paired agent sends to fill the page with pictures: 400 pictures of 1 MB each, sent
// inline one after another, and the same conversation without them (their captions as messages)
// to compare the web process's memory against; and a picture bomb, a small file of a huge picture.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { encodeFlatGreyPng, encodePng } from "../../scripts/assets/png";

export const HOSTILE_PICTURE_COUNT = 400;
/** A side of about 1 MB of stored (uncompressed) RGB. */
const SIDE_PX = 592;

/** One picture of about 1 MB: a gradient stored without compression, so its file is its pixels. */
export function megabytePicture(): Buffer {
  const rgba = new Uint8Array(SIDE_PX * SIDE_PX * 4);
  for (let y = 0; y < SIDE_PX; y += 1) {
    for (let x = 0; x < SIDE_PX; x += 1) rgba.set([(x * 255) / SIDE_PX, 120, (y * 255) / SIDE_PX, 255], (y * SIDE_PX + x) * 4);
  }
  return encodePng({ width: SIDE_PX, height: SIDE_PX, rgba }, 3, "stored");
}

/** The side of a picture bomb: 16000 × 16000 grey pixels, a gigabyte once decoded. */
export const PICTURE_BOMB_SIDE_PX = 16000;
let bomb: Buffer | undefined;

/** A picture bomb's file (about 250 KiB), made once. */
export function pictureBombPng(): Buffer {
  bomb ??= encodeFlatGreyPng(PICTURE_BOMB_SIDE_PX, PICTURE_BOMB_SIDE_PX, 128);
  return bomb;
}

export function pictureCaption(index: number): string {
  return `Картинка ${index + 1}`;
}

/** The agent's "image" frame of the `index`-th picture (its row id is `hostile-picture-<index>`). */
export function pictureFrame(index: number, data: string, size: number): Record<string, unknown> {
  return {
    t: "image",
    id: `hostile-picture-${index}`,
    mime: "image/png",
    name: `picture-${index + 1}.png`,
    size,
    data_b64: data,
    caption: pictureCaption(index),
    ts: Date.now() / 1000,
  };
}

/** The program's web processes. */
function webProcessPids(programPid: number): string[] {
  return spawnSync("pgrep", ["-P", String(programPid), "-f", "WebKitWebProcess"], { encoding: "utf8" })
    .stdout.split("\n")
    .filter(Boolean);
}

/** The resident memory of each of the program's web processes, in KiB, largest first. */
export function webProcessRssKiB(programPid: number): number[] {
  const sizes: number[] = [];
  for (const pid of webProcessPids(programPid)) {
    try {
      const rss = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) sizes.push(Number(rss[1]));
    } catch {
      // gone meanwhile
    }
  }
  return sizes.sort((a, b) => b - a);
}

/** Clock ticks a second, as /proc counts processor time. */
const TICKS_PER_SECOND = 100;

/** The processor time the program's web processes have used so far, in seconds, all together. */
export function webProcessCpuSeconds(programPid: number): number {
  let ticks = 0;
  for (const pid of webProcessPids(programPid)) {
    try {
      // the fields after the command's closing parenthesis; user and system time are the 12th and 13th
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks / TICKS_PER_SECOND;
}
