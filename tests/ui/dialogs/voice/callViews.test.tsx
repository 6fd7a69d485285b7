// @vitest-environment jsdom
// The call pill and overlay over the fake host: each control sends its host command before it calls
// back, and the overlay's audio check comes and goes with it.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveVoiceOverlay, type LiveVoiceOverlayProps } from "../../../../ui/dialogs/voice/LiveVoiceOverlay";
import { LiveVoicePill, type LiveVoicePillProps } from "../../../../ui/dialogs/voice/LiveVoicePill";
import type { VoiceCallView } from "../../../../ui/state/call/callControl";
import { installFakeHost, type FakeHost } from "../../../support/fakeHost";
import { $, $$, click, mount, press, type Mounted } from "../../workspace/domHarness";

const VIEW: VoiceCallView = {
  status: "listening",
  mode: "hands-free",
  agentId: "d1",
  agentName: "Дом",
  muted: false,
  pttActive: false,
  pttHotkey: "Space",
  inputRms: 0.1,
  outputRms: 0,
  aecEnabled: true,
  durationSec: 75,
  error: "",
};

let host: FakeHost;
let mounted: Mounted | undefined;
beforeEach(() => {
  host = installFakeHost({
    listening: true,
    answers: {
      audio_set_muted: { value: null },
      audio_stop: { value: null },
      audio_flush_playback: { value: 0 },
      audio_set_ptt: { value: null },
      audio_list_devices: { value: { inputs: [], outputs: [], selectedInputId: null, selectedOutputId: null } },
    },
  });
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  host.uninstall();
});

const sent = () => host.calls.filter((call) => call.cmd !== "__orv_listen").map((call) => [call.cmd, call.args]);
/** A callback that records which commands had already been sent when it ran. */
const recorder = (log: unknown[][], name: string) => vi.fn((...args: unknown[]) => log.push([name, ...args, sent().length]));
const button = (el: HTMLElement, name: string) =>
  $$(el, "button, [role=button]").find((b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name) as HTMLElement;

describe("the call pill", () => {
  function renderPill(voice: Partial<VoiceCallView> = {}) {
    const log: unknown[][] = [];
    const props: LiveVoicePillProps = {
      voice: { ...VIEW, ...voice },
      onToggleMute: recorder(log, "mute"),
      onModeChange: recorder(log, "mode"),
      onEndCall: recorder(log, "end"),
      onExpand: recorder(log, "expand"),
    };
    mounted = mount(<LiveVoicePill {...props} />);
    return { el: mounted.container, log };
  }

  it("draws the view: name, timer, status, state class and bar heights", () => {
    const { el } = renderPill();
    expect($(el, ".orv-voice-pill").className).toBe("orv-voice-pill is-listening");
    expect($(el, ".orv-voice-pill-info").textContent).toBe("Дом01:15Слушает");
    expect($$(el, ".orv-voice-wave-bar").map((bar) => bar.style.height)).toEqual(["49%", "69%", "82%", "65%", "47%"]);
  });

  it("shows a muted call in error as muted, with resting bars and the unmute control", () => {
    const { el } = renderPill({ status: "error", muted: true, agentName: null });
    expect($(el, ".orv-voice-pill").className).toBe("orv-voice-pill is-muted");
    expect($(el, ".orv-voice-pill-info").textContent).toBe("Orv Live01:15Заглушён");
    expect($$(el, ".orv-voice-wave-bar").map((bar) => bar.style.height)).toEqual(["22%", "22%", "22%", "22%", "22%"]);
    expect(button(el, "Включить микрофон").className).toBe("orv-voice-pill-btn is-muted");
  });

  it("sends mute and end before calling back; mode and expand send nothing", () => {
    const { el, log } = renderPill();
    click(button(el, "Заглушить микрофон"));
    click(button(el, "Hands-free"));
    press(button(el, "Дом01:15Слушает") ?? $(el, ".orv-voice-pill-info"), "Enter");
    click(button(el, "Завершить звонок"));
    expect(log).toEqual([
      ["mute", 1],
      ["mode", "push-to-talk", 1],
      ["expand", 1],
      ["end", 2],
    ]);
    expect(sent()).toEqual([
      ["audio_set_muted", { muted: true }],
      ["audio_stop", {}],
    ]);
  });
});

describe("the call overlay", () => {
  function renderOverlay(voice: Partial<VoiceCallView> = {}, extra: Partial<LiveVoiceOverlayProps> = {}) {
    const log: unknown[][] = [];
    const props: LiveVoiceOverlayProps = {
      open: true,
      voice: { ...VIEW, ...voice },
      onToggleMute: recorder(log, "mute"),
      onModeChange: recorder(log, "mode"),
      onPttChange: recorder(log, "ptt"),
      onBargeIn: recorder(log, "barge"),
      onEndCall: recorder(log, "end"),
      onMinimize: recorder(log, "minimize"),
      ...extra,
    };
    mounted = mount(<LiveVoiceOverlay {...props} />);
    return { el: mounted.container, log, props };
  }

  it("draws the stage: orb scales, title, levels, error and no hold button in hands-free", () => {
    const { el } = renderOverlay({ error: "LIVE_SETUP_TIMEOUT", agentName: null });
    expect($$(el, ".orv-voice-orb-ring").map((ring) => ring.style.transform)).toEqual(["scale(1.280)", "scale(1.160)"]);
    expect($(el, ".orv-voice-agent-title").textContent).toBe("Orv Live Voice");
    expect($(el, ".orv-voice-levels-readout").textContent).toBe("Вход: -20.0 дБВыход: ≤ -60 дБ");
    expect($(el, ".orv-voice-error-banner").textContent).toBe("LIVE_SETUP_TIMEOUT — Агент не ответил на начало разговора.");
    expect($(el, ".orv-voice-aec-badge").className).toBe("orv-voice-aec-badge is-on");
    expect(el.querySelector(".orv-voice-ptt-hold")).toBeNull();
  });

  it("holds to talk with the pointer and sends each change before calling back", () => {
    const { el, log } = renderOverlay({ mode: "push-to-talk", pttHotkey: "Option+V" });
    const hold = $(el, ".orv-voice-ptt-hold");
    expect(hold.textContent).toBe("Удерживайте для речи (Push-to-Talk)Option+V");
    act(() => {
      hold.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    act(() => {
      hold.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    });
    // Leaving releases only while held: this view says it is not.
    act(() => {
      hold.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body }));
    });
    expect(log).toEqual([
      ["ptt", true, 1],
      ["ptt", false, 2],
    ]);
    expect(sent()).toEqual([
      ["audio_set_ptt", { active: true }],
      ["audio_set_ptt", { active: false }],
    ]);
  });

  it("sends mute, barge-in and end before calling back; the mode switch sends nothing", () => {
    const { el, log } = renderOverlay({ muted: true });
    click(button(el, "Вкл. микрофон"));
    click(button(el, "Перебить (Barge-in)"));
    click(button(el, "Hands-free"));
    click(button(el, "Завершить"));
    expect(log).toEqual([
      ["mute", 1],
      ["barge", 2],
      ["mode", "hands-free", 2],
      ["end", 3],
    ]);
    expect(sent()).toEqual([
      ["audio_set_muted", { muted: false }],
      ["audio_flush_playback", {}],
      ["audio_stop", {}],
    ]);
  });

  it("shows the audio check in place of the stage, and forgets it once closed and opened again", () => {
    const { el, props } = renderOverlay();
    click(button(el, "AudioCheck"));
    expect(el.querySelector(".orv-voice-stage")).toBeNull();
    expect($(el, ".orv-ac-panel")).toBeTruthy();
    expect(button(el, "AudioCheck").classList.contains("is-active")).toBe(true);
    mounted?.rerender(<LiveVoiceOverlay {...props} open={false} />);
    expect(el.innerHTML).toBe("");
    mounted?.rerender(<LiveVoiceOverlay {...props} open />);
    expect($(el, ".orv-voice-stage")).toBeTruthy();
  });

  it("hands the audio check to the owner when it asks for it", () => {
    const onOpenAudioCheck = vi.fn();
    const { el } = renderOverlay({}, { onOpenAudioCheck });
    click(button(el, "AudioCheck"));
    expect(onOpenAudioCheck).toHaveBeenCalledTimes(1);
    expect($(el, ".orv-voice-stage")).toBeTruthy();
  });
});
