// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createHostBridge } from "../../../ui/state/host/hostBridge";
import { createNativeBridge } from "../../../ui/state/host/nativeBridge";

const bridge = createHostBridge(() => undefined);

function withCopyCommand(result: boolean | Error) {
  const seen: Array<{ value: string; inPage: boolean; style: string }> = [];
  document.execCommand = vi.fn((command: string) => {
    const field = document.activeElement as HTMLTextAreaElement;
    seen.push({ value: field.value, inPage: document.body.contains(field), style: field.getAttribute("style") ?? "" });
    expect(command).toBe("copy");
    if (result instanceof Error) throw result;
    return result;
  });
  return seen;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("copyText", () => {
  it("writes through the clipboard when it accepts the text", async () => {
    const writeText = vi.fn(async () => {});
    const native = createNativeBridge(bridge, { clipboard: () => ({ writeText }) });
    const seen = withCopyCommand(true);
    expect(await native.copyText("hello")).toBe(true);
    expect(writeText).toHaveBeenCalledWith("hello");
    expect(seen).toEqual([]);
  });

  it("copies through a hidden off-screen field when the clipboard refuses, and removes the field", async () => {
    const native = createNativeBridge(bridge, { clipboard: () => ({ writeText: async () => Promise.reject(new Error("NotAllowedError")) }) });
    const seen = withCopyCommand(true);
    expect(await native.copyText("ключ 123")).toBe(true);
    expect(seen).toHaveLength(1);
    expect(seen[0]!.value).toBe("ключ 123");
    expect(seen[0]!.inPage).toBe(true);
    expect(seen[0]!.style).toContain("left: -9999px");
    expect(seen[0]!.style).toContain("opacity: 0");
    expect(document.querySelectorAll("textarea")).toHaveLength(0);
  });

  it.each([
    ["the copy command answers false", false],
    ["the copy command throws", new Error("not supported")],
  ])("answers false when %s", async (_name, result) => {
    const native = createNativeBridge(bridge, { clipboard: () => undefined });
    withCopyCommand(result);
    expect(await native.copyText("x")).toBe(false);
    expect(document.querySelectorAll("textarea")).toHaveLength(0);
  });

  it("answers false without a clipboard and without a page", async () => {
    const native = createNativeBridge(bridge, { clipboard: () => undefined, document: () => undefined });
    expect(await native.copyText("x")).toBe(false);
  });
});
