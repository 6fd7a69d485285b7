// A received picture as a view draws it (a bubble in its box, the inspector at the width it shows
// it): the file's bytes are read through the host, decoded at the box's size in device pixels and
// kept as a small PNG in the page's object-URL registry, under the page's budget of decoded pictures
// (`pictureBudget.ts`). So a picture of 4096 × 4096 costs the page its drawn size, not 64 MiB,
// while it is shown and after. Pictures are decoded one at a time, so only one is ever whole in
// memory, and only for as long as it takes to scale it. An animation keeps its frames: it shows
// whole from the host's address, as do a picture not much larger than its box and one the engine
// cannot scale.
import { useEffect, useState } from "react";
import { pictureCost, type PictureSize } from "../../state/media/pictureHeader";
import { decodedBytes, drawnSize, PictureBudget } from "../../state/media/pictureBudget";
import { pageObjectUrls } from "../../state/media/objectUrls";
import { readHostFile, type ReadChunk } from "../inspector/artifactBytes";
import { sha256 } from "../../connection/crypto/crypto";
import { bytesToHex } from "../../connection/protocol/bytes";

/** The box a stored picture is drawn in, in CSS pixels (`.orv-att-image-stored`). */
export const STORED_PICTURE_BOX: PictureSize = { widthPx: 240, heightPx: 180 };

/**
 * The largest share of a picture's pixels a copy is made for: making one decodes the whole picture
 * for a moment besides the copy, so a copy nearly as large as the picture saves nothing.
 */
export const COPY_MOST_SHARE = 1 / 4;

/** How a stored picture shows: being drawn, as its drawn copy, or whole from the host's address. */
export type DrawnPicture = { kind: "pending" } | { kind: "drawn"; url: string } | { kind: "whole" };

let pageBudget: PictureBudget | undefined;

/** The page's one budget of drawn pictures, its copies in the page's object-URL registry. */
function streamPictures(): PictureBudget {
  pageBudget ??= new PictureBudget({ release: (url) => pageObjectUrls().revoke(url) });
  return pageBudget;
}

let queue: Promise<unknown> = Promise.resolve();

/** Runs `draw` after every drawing asked for before it. */
function inTurn<T>(draw: () => Promise<T>): Promise<T> {
  const turn = queue.then(draw);
  queue = turn.catch(() => undefined);
  return turn;
}

/** The picture in `bytes` decoded at `size` and encoded again as a PNG. */
async function scaled(bytes: Uint8Array, mime: string, size: PictureSize): Promise<Blob> {
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: mime }), {
    resizeWidth: size.widthPx,
    resizeHeight: size.heightPx,
    resizeQuality: "high",
  });
  const canvas = document.createElement("canvas");
  try {
    canvas.width = size.widthPx;
    canvas.height = size.heightPx;
    const context = canvas.getContext("2d");
    if (context === null) throw new Error("no 2d context");
    context.drawImage(bitmap, 0, 0, size.widthPx, size.heightPx);
    return await new Promise<Blob>((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("not encoded"))), "image/png"));
  } finally {
    bitmap.close();
    canvas.width = 0;
    canvas.height = 0;
  }
}

/**
 * Reads, decodes and keeps the copy of `path` at `scale`; "whole" for an animation and for a picture
 * not much larger than its box, which costs no more whole.
 */
async function drawCopy(path: string, mime: string, box: PictureSize, scale: number, readChunk: ReadChunk): Promise<{ key: string; url: string } | "whole"> {
  const bytes = await readHostFile(path, readChunk);
  const cost = pictureCost(bytes);
  if (cost === null || cost.frames > 1) return "whole";
  const size = drawnSize(cost, box, scale);
  if (decodedBytes(size) > decodedBytes(cost) * COPY_MOST_SHARE) return "whole";
  // by content: a file rewritten with another picture gets a copy of its own
  const key = `${bytesToHex(sha256(bytes))}\n${size.widthPx}x${size.heightPx}`;
  const kept = streamPictures().show(key);
  if (kept !== undefined) return { key, url: kept };
  const blob = await inTurn(() => scaled(bytes, mime, size));
  return { key, url: streamPictures().keep(key, pageObjectUrls().create(blob), decodedBytes(size)) };
}

/**
 * The stored picture at `path` as a view draws it in `box` (CSS pixels), kept while the view is
 * mounted and handed to the budget when it goes; "whole" without a path or a way to read it.
 */
export function useDrawnPicture(path: string | undefined, mime: string, readChunk: ReadChunk | undefined, box: PictureSize = STORED_PICTURE_BOX): DrawnPicture {
  const [shown, setShown] = useState<{ path: string | undefined; picture: DrawnPicture }>({ path, picture: { kind: "pending" } });
  const { widthPx, heightPx } = box;
  useEffect(() => {
    if (path === undefined || readChunk === undefined) return undefined;
    let live = true;
    let held: string | undefined;
    drawCopy(path, mime || "image/png", { widthPx, heightPx }, window.devicePixelRatio || 1, readChunk).then(
      (copy) => {
        if (copy !== "whole" && !live) return streamPictures().hide(copy.key);
        if (!live) return;
        if (copy !== "whole") held = copy.key;
        setShown({ path, picture: copy === "whole" ? { kind: "whole" } : { kind: "drawn", url: copy.url } });
      },
      (error: unknown) => {
        console.warn(`drawing ${path} failed`, error);
        if (live) setShown({ path, picture: { kind: "whole" } });
      },
    );
    return () => {
      live = false;
      if (held !== undefined) streamPictures().hide(held);
    };
  }, [path, mime, readChunk, widthPx, heightPx]);
  if (path === undefined || readChunk === undefined) return { kind: "whole" };
  return shown.path === path ? shown.picture : { kind: "pending" };
}
