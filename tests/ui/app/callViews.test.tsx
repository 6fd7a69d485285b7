// @vitest-environment jsdom
// The window's call pill and overlay over a real call control with a scripted session: a new call
// opens on the overlay, minimise and expand swap the two, the end button removes both, and the
// session's changes redraw them.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CallViews } from "../../../ui/app/CallViews";
import { systemClock } from "../../../ui/connection/platform/clock";
import { CallControl, type CallControlDeps } from "../../../ui/state/call/callControl";
import type { LiveVoice } from "../../../ui/state/call/liveVoice";
import { installFakeHost, type FakeHost } from "../../support/fakeHost";
import { $, $$, click, mount, type Mounted } from "../workspace/domHarness";

let host: FakeHost;
let mounted: Mounted | undefined;
beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost({ listening: true, answers: { audio_set_muted: { value: null }, audio_stop: { value: null } } });
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  host.uninstall();
  vi.useRealTimers();
});

function scriptedCall() {
  let changed = () => undefined as void;
  const voice = {
    state: "listening",
    muted: false,
    inputLevel: 0.1,
    startedAtMs: Date.now(),
    audioDiag: null,
    error: "",
    start: vi.fn(async () => undefined),
    mute: vi.fn(),
    interrupt: vi.fn(),
  };
  const stop = vi.fn();
  const deps: CallControlDeps = {
    locked: () => false,
    activeAgentId: () => "d1",
    isOnline: () => true,
    acquireLiveVoice: () => true,
    releaseLiveVoice: vi.fn(),
    showAlert: vi.fn(),
    features: () => [],
    agentName: () => "Дом",
    mode: () => "hands-free",
    pttHotkey: () => "Space",
    randomUUID: () => "u1",
    redraw: vi.fn(),
    clock: systemClock,
    createCall: (_id, onChange) => {
      changed = onChange;
      return { id: "d1", voice: voice as unknown as LiveVoice, stop };
    },
  };
  return { control: new CallControl(deps), voice, stop, change: () => act(() => changed()) };
}

describe("the window's call views", () => {
  it("opens on the overlay, swaps with the pill, follows the session and goes with the end button", () => {
    const { control, voice, stop, change } = scriptedCall();
    const onModeChange = vi.fn();
    mounted = mount(<CallViews control={control} onModeChange={onModeChange} />);
    const el = mounted.container;
    expect(el.innerHTML).toBe("");
    act(() => control.toggle());
    expect($(el, ".orv-voice-agent-title").textContent).toBe("Дом");
    click($(el, "[aria-label='Свернуть в мини-пилюлю']"));
    expect(el.querySelector(".orv-voice-backdrop")).toBeNull();
    expect($(el, ".orv-voice-pill").className).toBe("orv-voice-pill is-listening");
    // The composer makes room above the pill only while the pill shows.
    expect(document.documentElement.hasAttribute("data-call-pill")).toBe(true);
    voice.state = "speaking";
    change();
    expect($(el, ".orv-voice-pill").className).toBe("orv-voice-pill is-speaking");
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect($(el, ".orv-voice-pill-timer").textContent).toBe("00:02");
    click($$(el, ".orv-voice-pill-mode-btn")[0]!);
    expect(onModeChange).toHaveBeenCalledWith("push-to-talk");
    click($(el, "[aria-label='Развернуть оверлей']"));
    expect($(el, ".orv-voice-backdrop")).toBeTruthy();
    expect(document.documentElement.hasAttribute("data-call-pill")).toBe(false);
    click($$(el, ".orv-voice-ctl-btn.is-danger")[0]!);
    expect(stop).toHaveBeenCalledTimes(1);
    expect(el.innerHTML).toBe("");
  });
});
