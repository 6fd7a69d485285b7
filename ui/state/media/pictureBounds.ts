// How large a received picture may be to be kept and shown. The page engine decodes a shown picture
// whole, four bytes a pixel, whatever box it is drawn in: a small file can hold a picture of a
// gigabyte. So a picture's size is read from its header before it is stored, and one past the bound,
// or one whose size cannot be read, is neither stored nor shown: it arrives as not downloaded, with
// a note in its bubble saying why.
import { base64Decode } from "../../connection/protocol/base64";
import { PICTURE_HEADER_BYTES, pictureSize, type PictureSize } from "./pictureHeader";

/** The most pixels a shown picture may have: 4096 × 4096, 64 MiB once decoded. */
export const MAX_PICTURE_PIXELS = 4096 * 4096;
const MAX_PICTURE_MEGAPIXELS = (MAX_PICTURE_PIXELS / 1e6).toFixed(1).replace(".", ",");

/** The size of the picture behind standard base64, read from the text's first characters only. */
export function base64PictureSize(base64: string): PictureSize | null {
  const chars = Math.ceil(PICTURE_HEADER_BYTES / 3) * 4;
  try {
    // a whole number of 4-character groups, so the prefix decodes on its own
    return pictureSize(base64Decode(base64.slice(0, chars)));
  } catch {
    return null;
  }
}

/** Why a picture of this size is not shown, or null when it may be. */
export function pictureRefusal(size: PictureSize | null, name: string): string | null {
  if (size === null) return `Изображение «${name}» не показано: не удалось прочесть его размер`;
  if (size.widthPx * size.heightPx <= MAX_PICTURE_PIXELS) return null;
  return `Изображение «${name}» не показано: ${size.widthPx} × ${size.heightPx} пикселей, больше предела в ${MAX_PICTURE_MEGAPIXELS} мегапикселя`;
}
