// What the stream's pictures hold decoded. A received picture is drawn in a bubble of a few hundred
// pixels whatever its own size, so it is decoded once at that size and kept as a small copy; the
// copies of the pictures on screen and of those seen a moment ago are kept together under one
// budget of decoded bytes, so that scrolling back finds them drawn. A copy no view shows is let go
// once it has been out of sight for the recent window, or sooner, oldest first, when the copies
// together pass the budget. A copy on screen is never let go.
import type { PictureSize } from "./pictureHeader";

/** The decoded bytes the copies of the stream's pictures may hold together. */
export const PICTURE_BUDGET_BYTES = 48 * 1024 * 1024;
/** How long a copy no view shows is kept for a view that comes back. */
export const RECENT_PICTURE_MS = 60_000;
/** Four bytes a decoded pixel. */
const BYTES_PER_PIXEL = 4;

/**
 * The size, in device pixels, a picture of `picture` is decoded at to fill a box of `box` CSS pixels
 * on a display of `scale` device pixels a CSS pixel: fitted inside the box with its proportions, never
 * larger than the picture itself, at least one pixel each way.
 */
export function drawnSize(picture: PictureSize, box: PictureSize, scale: number): PictureSize {
  const factor = Math.min(1, (box.widthPx * scale) / picture.widthPx, (box.heightPx * scale) / picture.heightPx);
  return { widthPx: Math.max(1, Math.round(picture.widthPx * factor)), heightPx: Math.max(1, Math.round(picture.heightPx * factor)) };
}

/** The decoded bytes of a picture of `size`. */
export function decodedBytes(size: PictureSize): number {
  return size.widthPx * size.heightPx * BYTES_PER_PIXEL;
}

export interface PictureBudgetOptions {
  limitBytes?: number;
  recentMs?: number;
  /** Lets go of a copy's address. */
  release: (url: string) => void;
  now?: () => number;
  /** Runs `run` after `delayMs` (the sweep of copies out of sight for the recent window). */
  schedule?: (run: () => void, delayMs: number) => void;
}

interface Copy {
  url: string;
  bytes: number;
  /** How many views show it now. */
  views: number;
  /** When the last view let go of it. */
  unseenSinceMs: number;
}

export class PictureBudget {
  private readonly copies = new Map<string, Copy>();
  private readonly limitBytes: number;
  private readonly recentMs: number;
  private readonly release: (url: string) => void;
  private readonly now: () => number;
  private readonly schedule: (run: () => void, delayMs: number) => void;
  private heldBytes = 0;

  constructor(options: PictureBudgetOptions) {
    this.limitBytes = options.limitBytes ?? PICTURE_BUDGET_BYTES;
    this.recentMs = options.recentMs ?? RECENT_PICTURE_MS;
    this.release = options.release;
    this.now = options.now ?? Date.now;
    this.schedule = options.schedule ?? ((run, delayMs) => void setTimeout(run, delayMs));
  }

  /** The kept copy under `key` for a view that shows it from now on; undefined when there is none. */
  show(key: string): string | undefined {
    const copy = this.copies.get(key);
    if (copy === undefined) return undefined;
    copy.views += 1;
    return copy.url;
  }

  /**
   * Keeps a copy just drawn at `url` under `key`, shown by the view that asked for it, and makes room
   * for it among the copies no view shows. A second copy under a key kept already is released.
   */
  keep(key: string, url: string, bytes: number): string {
    const kept = this.show(key);
    if (kept !== undefined) {
      this.release(url);
      return kept;
    }
    this.copies.set(key, { url, bytes, views: 1, unseenSinceMs: 0 });
    this.heldBytes += bytes;
    this.trim();
    return url;
  }

  /** A view stopped showing the copy under `key`. */
  hide(key: string): void {
    const copy = this.copies.get(key);
    if (copy === undefined || copy.views === 0) return;
    copy.views -= 1;
    if (copy.views > 0) return;
    copy.unseenSinceMs = this.now();
    this.trim();
    this.schedule(() => this.trim(), this.recentMs);
  }

  /** The decoded bytes the kept copies hold together. */
  get bytes(): number {
    return this.heldBytes;
  }

  /** How many copies are kept. */
  get size(): number {
    return this.copies.size;
  }

  /** Lets go of the copies out of sight for the recent window, then of the oldest unseen while over the budget. */
  private trim(): void {
    const now = this.now();
    const unseen = [...this.copies].filter(([, copy]) => copy.views === 0).sort(([, a], [, b]) => a.unseenSinceMs - b.unseenSinceMs);
    for (const [key, copy] of unseen) {
      if (now - copy.unseenSinceMs < this.recentMs && this.heldBytes <= this.limitBytes) break;
      this.drop(key, copy);
    }
  }

  private drop(key: string, copy: Copy): void {
    this.copies.delete(key);
    this.heldBytes -= copy.bytes;
    this.release(copy.url);
  }
}
