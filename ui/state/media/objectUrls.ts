// The page's one registry of object URLs. The page's policy does not let it fetch blob: or data:
// addresses, so whoever needs the bytes behind a preview URL (sending, saving) asks here for the Blob;
// and every URL made here is released here.

/** The platform's object-URL facility (the page's `URL` in the program, a fake in tests). */
export interface ObjectUrlPlatform {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
}

export class ObjectUrlRegistry {
  private readonly blobs = new Map<string, Blob>();

  constructor(private readonly platform: ObjectUrlPlatform) {}

  /** A new URL that shows `blob`; it stays valid until revoked. */
  create(blob: Blob): string {
    const url = this.platform.createObjectURL(blob);
    this.blobs.set(url, blob);
    return url;
  }

  /** The Blob behind a URL made here; none for any other address (or one already revoked). */
  blobFor(url: string): Blob | undefined {
    return this.blobs.get(url);
  }

  /** Releases a URL made here; other addresses are left alone. */
  revoke(url: string): void {
    if (!this.blobs.delete(url)) return;
    this.platform.revokeObjectURL(url);
  }

  /** How many URLs are held (for leak checks). */
  get size(): number {
    return this.blobs.size;
  }
}

let pageRegistry: ObjectUrlRegistry | undefined;

/** The registry over the page's own `URL`, made on first use. */
export function pageObjectUrls(): ObjectUrlRegistry {
  pageRegistry ??= new ObjectUrlRegistry(globalThis.URL);
  return pageRegistry;
}
