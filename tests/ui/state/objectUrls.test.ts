import { describe, expect, it } from "vitest";
import { ObjectUrlRegistry } from "../../../ui/state/media/objectUrls";

describe("ObjectUrlRegistry", () => {
  it("resolves its own URLs to their Blobs and releases each once", () => {
    let next = 0;
    const revoked: string[] = [];
    const urls = new ObjectUrlRegistry({ createObjectURL: () => `blob:x/${next++}`, revokeObjectURL: (u) => revoked.push(u) });
    const a = new Blob(["a"]);
    const b = new Blob(["b"]);
    const [ua, ub] = [urls.create(a), urls.create(b)];
    expect([urls.blobFor(ua), urls.blobFor(ub), urls.size]).toEqual([a, b, 2]);

    urls.revoke(ua);
    urls.revoke(ua);
    urls.revoke("blob:someone-else");
    urls.revoke("data:text/plain,hi");
    expect(revoked).toEqual([ua]);
    expect([urls.blobFor(ua), urls.blobFor(ub), urls.size]).toEqual([undefined, b, 1]);
    expect(urls.blobFor("data:text/plain,hi")).toBeUndefined();
  });
});
