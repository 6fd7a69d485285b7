// The host command map as the type checker holds callers to it (`npm run typecheck` reads this file):
// every line marked @ts-expect-error must fail to compile, every other line must compile.
import { describe, expectTypeOf, it } from "vitest";
import type { AudioDeviceList, FileChunk, HostCall, HostInvoke, LoopbackTestResult, ScreenshotRecord } from "../../../ui/connection/platform/hostTypes";
import { orFallback, type NativeBridge } from "../../../ui/state/host/nativeBridge";

declare const invoke: HostInvoke;
declare const native: NativeBridge;

describe("the host command map", () => {
  it("gives each command its answer", () => {
    expectTypeOf<typeof invoke<"keyring_get">>().returns.resolves.toEqualTypeOf<string | null>();
    expectTypeOf<typeof invoke<"read_file_chunk">>().returns.resolves.toEqualTypeOf<FileChunk>();
    expectTypeOf<typeof invoke<"audio_list_devices">>().returns.resolves.toEqualTypeOf<AudioDeviceList>();
    expectTypeOf<HostCall<"capture_screenshot">>().returns.resolves.toEqualTypeOf<ScreenshotRecord | null>();
    const loopbackOrNone = () => orFallback(native.call("audio_loopback_test"), "none" as const);
    expectTypeOf(loopbackOrNone).returns.resolves.toEqualTypeOf<LoopbackTestResult | null | "none">();
  });

  it("refuses unknown commands, wrong or missing arguments and answers read as another type", () => {
    // Never run: the checks are the compiler's.
    const calls = async () => {
      // @ts-expect-error a command the host does not have
      await invoke("keyring_fetch", { service: "orv", key: "k" });
      // @ts-expect-error an argument missing
      await invoke("keyring_get", { service: "orv" });
      // @ts-expect-error an argument of another type
      await invoke("audio_set_muted", { muted: "yes" });
      // @ts-expect-error a command that needs arguments called without them
      await invoke("write_file_chunk");
      // @ts-expect-error an answer read as another type
      const size: string = await invoke("write_file_chunk", { path: "p", offset: 0, dataBase64: "", truncate: false });
      // @ts-expect-error the same through the helper that never fails
      await orFallback(native.call("audio_set_ptt", { active: 1 }));
      // @ts-expect-error a fallback does not change what the host's answer is
      const shot: ScreenshotRecord = await orFallback(native.call("capture_screenshot", { mode: "full" }), null);
      // a command without arguments may leave them out
      await invoke("audio_stop");
      await orFallback(native.call("hide_quick_launcher"));
      return [size, shot];
    };
    expectTypeOf(calls).toBeFunction();
  });
});
