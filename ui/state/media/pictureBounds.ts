// How large a received picture may be to be kept and shown. The page engine decodes a shown picture
// whole, four bytes a pixel for every frame of an animation, whatever box it is drawn in: a small
// file can hold a picture of a gigabyte, or an animation of many. So a picture's canvas and frames
// are read from its file before it is stored, against one budget of decoded pixels. An animation
// past it is kept as its first frame when that is a picture of its own within the budget (an
// animated PNG, a GIF), with a note saying so; any other picture past it, and one whose cost cannot
// be read, is neither stored nor shown: it arrives as not downloaded, with a note saying why.
import { base64Decode, base64Encode } from "../../connection/protocol/base64";
import { decodedPixels, pictureCost, type PictureCost } from "./pictureHeader";
import { firstFrameStill } from "./pictureStill";

/** The most pixels a shown picture may decode, all its frames together: 4096 × 4096, 64 MiB once decoded. */
export const MAX_PICTURE_PIXELS = 4096 * 4096;
/** The bound in megapixels as the notes write it. */
export const MAX_PICTURE_MEGAPIXELS = (MAX_PICTURE_PIXELS / 1e6).toFixed(1).replace(".", ",");

export type PictureVerdict =
  /** Shown as it is. */
  | { kind: "shown" }
  /** Shown as the still picture in `base64` (its first frame), with the note saying so. */
  | { kind: "still"; base64: string; note: string }
  /** Not shown; the note says why. */
  | { kind: "refused"; note: string };

function framesWord(frames: number): string {
  return frames % 10 === 1 && frames % 100 !== 11 ? "кадра" : "кадров";
}

/** What the picture decodes to, in words. */
function costText(cost: PictureCost): string {
  const size = `${cost.widthPx} × ${cost.heightPx} пикселей`;
  return cost.frames === 1 ? size : `анимация из ${cost.frames} ${framesWord(cost.frames)} по ${size}`;
}

function pastBound(cost: PictureCost): string {
  return `${costText(cost)}, больше предела в ${MAX_PICTURE_MEGAPIXELS} мегапикселя`;
}

/** Whether the picture behind standard base64 is shown as it is, as its first frame, or not at all. */
export function judgePicture(base64: string, name: string): PictureVerdict {
  let bytes: Uint8Array;
  try {
    bytes = base64Decode(base64);
  } catch {
    bytes = new Uint8Array(0);
  }
  const cost = pictureCost(bytes);
  if (cost === null) return { kind: "refused", note: `Изображение «${name}» не показано: не удалось прочесть его размер` };
  if (decodedPixels(cost) <= MAX_PICTURE_PIXELS) return { kind: "shown" };
  const still = cost.frames > 1 ? firstFrameStill(bytes) : null;
  const stillCost = still === null ? null : pictureCost(still);
  if (still !== null && stillCost !== null && decodedPixels(stillCost) <= MAX_PICTURE_PIXELS) {
    return { kind: "still", base64: base64Encode(still), note: `Изображение «${name}» показано первым кадром: ${pastBound(cost)}` };
  }
  return { kind: "refused", note: `Изображение «${name}» не показано: ${pastBound(cost)}` };
}
