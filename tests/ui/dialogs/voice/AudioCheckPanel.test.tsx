// @vitest-environment jsdom
// The audio check over the fake host and the page's own devices: refreshing, choosing, the loopback
// test with its fallbacks, the meter and the key capture.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioCheckPanel, type AudioCheckPanelProps } from "../../../../ui/dialogs/voice/AudioCheckPanel";
import { LOOPBACK_NO_RESULT, LOOPBACK_OUTSIDE_DESKTOP, type AudioDeviceList } from "../../../../ui/dialogs/voice/audioDevices";
import { NO_DEVICES_NOTE, SYNTHETIC_HEAD_OK, SYNTHETIC_HEAD_WEAK, SYNTHETIC_NOTE } from "../../../../ui/dialogs/voice/LoopbackResultCard";
import { installFakeHost, type FakeHost } from "../../../support/fakeHost";
import { $, $$, click, mount, settle, type Mounted } from "../../workspace/domHarness";

const HOST_LIST: AudioDeviceList = {
  inputs: [
    { id: "sink.monitor", name: "Monitor of Null", isDefault: true },
    { id: "mic2", name: "USB Mic", isDefault: false },
  ],
  outputs: [{ id: "sink", name: "Null Output", isDefault: true }],
  selectedInputId: "sink.monitor",
  selectedOutputId: "sink",
};

let host: FakeHost | undefined;
let mounted: Mounted | undefined;
beforeEach(() => {
  host = installFakeHost({ listening: true, answers: { audio_list_devices: { value: HOST_LIST }, audio_select_devices: { value: null } } });
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  host?.uninstall();
  vi.unstubAllGlobals();
});

async function render(props: Partial<AudioCheckPanelProps> = {}) {
  const full: AudioCheckPanelProps = { mode: "hands-free", pttHotkey: "Space", onModeChange: vi.fn(), ...props };
  mounted = mount(<AudioCheckPanel {...full} />);
  await settle();
  return { el: mounted.container, props: full };
}

const selects = (el: HTMLElement) => $$(el, "select") as HTMLSelectElement[];
const options = (select: HTMLSelectElement) => [...select.options].map((option) => option.textContent);
function choose(select: HTMLSelectElement, value: string): void {
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}
const card = (el: HTMLElement) => $(el, ".orv-ac-result-card");
const metrics = (el: HTMLElement) => $$(el, ".orv-ac-metric-val").map((value) => value.textContent);

describe("the audio check panel", () => {
  it("lists the host's devices when it mounts inside the host", async () => {
    const { el } = await render();
    const [input, output] = selects(el);
    expect(options(input!)).toEqual(["Monitor of Null (по умолчанию)", "USB Mic"]);
    expect([input!.value, output!.value]).toEqual(["sink.monitor", "sink"]);
    expect(host?.callsOf("audio_list_devices")).toHaveLength(1);
  });

  it("lists the page's own devices outside the host, naming the unnamed", async () => {
    host?.uninstall();
    host = undefined;
    vi.stubGlobal("navigator", {
      mediaDevices: {
        enumerateDevices: async () => [
          { kind: "audioinput", deviceId: "default", label: "" },
          { kind: "videoinput", deviceId: "cam", label: "Камера" },
          { kind: "audioinput", deviceId: "", label: "Гарнитура" },
          { kind: "audiooutput", deviceId: "spk", label: "" },
        ],
      },
    });
    const { el } = await render();
    const [input, output] = selects(el);
    expect(options(input!)).toEqual(["Микрофон 1 (по умолчанию)", "Гарнитура"]);
    expect([...input!.options].map((option) => option.value)).toEqual(["default", "in-1"]);
    expect(options(output!)).toEqual(["Динамики 1 (по умолчанию)"]);
    expect([input!.value, output!.value]).toEqual(["default", "spk"]);
  });

  it("shows the system default while nothing is listed, and fetches nothing when given a list", async () => {
    const { el } = await render({ initialDevices: { inputs: [], outputs: [], selectedInputId: null, selectedOutputId: null } });
    expect(selects(el).slice(0, 2).map(options)).toEqual([["По умолчанию (система)"], ["По умолчанию (система)"]]);
    expect(host?.callsOf("audio_list_devices")).toEqual([]);
  });

  it("sends a chosen pair and reports it; a pair the host refuses is replaced by the host's own", async () => {
    const onDevicesSelected = vi.fn();
    const { el } = await render({ onDevicesSelected });
    choose(selects(el)[0]!, "mic2");
    await settle();
    expect(host?.callsOf("audio_select_devices")).toEqual([{ inputId: "mic2", outputId: "sink" }]);
    expect(selects(el)[0]!.value).toBe("mic2");
    host?.respond("audio_select_devices", { error: "stop before changing devices" });
    choose(selects(el)[0]!, "sink.monitor");
    await settle();
    expect(host?.callsOf("audio_list_devices")).toHaveLength(2);
    expect(onDevicesSelected.mock.calls).toEqual([
      ["mic2", "sink"],
      ["sink.monitor", "sink"],
    ]);
    // The host still holds its stored pair, and the select shows that pair.
    host?.respond("audio_list_devices", { value: { ...HOST_LIST, selectedInputId: "mic2" } });
    choose(selects(el)[0]!, "sink.monitor");
    await settle();
    expect(selects(el)[0]!.value).toBe("mic2");
  });

  // The host's check is synthetic (a generated signal, no device): its card says so and judges the
  // echo canceller alone; a missing device is a note beside it, not a failed test.
  it.each([
    ["outside the host", null, { ok: false, head: LOOPBACK_OUTSIDE_DESKTOP, notes: [] }, ["—", "—", "0 (0 вх. / 0 вых.)"]],
    ["with no result from the host", { value: null }, { ok: false, head: LOOPBACK_NO_RESULT, notes: [] }, ["—", "—", "3 (2 вх. / 1 вых.)"]],
    [
      "synthetic, with no device found",
      { value: { aecAttenuationDb: 46.23, devicesFound: 0, inputRms: 0.1, ok: false, synthetic: true } },
      { ok: true, head: SYNTHETIC_HEAD_OK, notes: [SYNTHETIC_NOTE, NO_DEVICES_NOTE] },
      ["0.1000 (-20.0 дБ)", "46.2 дБ Отлично", "0 (2 вх. / 1 вых.)"],
    ],
    [
      "synthetic, with devices and a good canceller",
      { value: { aecAttenuationDb: 12.34, devicesFound: 4, inputRms: 0.1, ok: true, synthetic: true } },
      { ok: true, head: SYNTHETIC_HEAD_OK, notes: [SYNTHETIC_NOTE] },
      ["0.1000 (-20.0 дБ)", "12.3 дБ Хорошо", "4 (2 вх. / 1 вых.)"],
    ],
    [
      "synthetic, with a weak canceller",
      { value: { aecAttenuationDb: 4, devicesFound: 4, inputRms: 0.1, ok: true, synthetic: true } },
      { ok: false, head: SYNTHETIC_HEAD_WEAK, notes: [SYNTHETIC_NOTE] },
      ["0.1000 (-20.0 дБ)", "4.0 дБ Слабо", "4 (2 вх. / 1 вых.)"],
    ],
    [
      "measured through devices, failed",
      { value: { aecAttenuationDb: 0, devicesFound: 0, inputRms: 0, ok: false } },
      { ok: false, head: "Тест не пройден", notes: [] },
      ["0.0000 (≤ -60 дБ)", "0.0 дБ Слабо", "0 (2 вх. / 1 вых.)"],
    ],
    [
      "measured through devices, passed",
      { value: { aecAttenuationDb: 15, devicesFound: 3, inputRms: 0.1, ok: true } },
      { ok: true, head: "Тест петли и NLMS AEC выполнен", notes: [] },
      ["0.1000 (-20.0 дБ)", "15.0 дБ Отлично", "3 (2 вх. / 1 вых.)"],
    ],
  ] as const)("runs the loopback test %s", async (_name, answer, outcome, values) => {
    if (answer === null) {
      host?.uninstall();
      host = undefined;
    } else host?.respond("audio_loopback_test", answer);
    const { el } = await render();
    click($(el, ".orv-ac-test-btn"));
    expect(($(el, ".orv-ac-test-btn") as HTMLButtonElement).disabled).toBe(true);
    click($(el, ".orv-ac-test-btn"));
    await settle();
    expect(card(el).className).toBe(`orv-ac-result-card ${outcome.ok ? "is-ok" : "is-error"}`);
    expect($(el, ".orv-ac-result-head").textContent).toBe(outcome.head);
    expect($$(el, ".orv-ac-result-note").map((note) => note.textContent)).toEqual(outcome.notes);
    expect(metrics(el)).toEqual(values);
    expect(host?.callsOf("audio_loopback_test").length ?? 1).toBe(1);
  });

  it("moves the meter with the call's level alone while it is given, ignoring the host's capture frames", async () => {
    const { el, props } = await render({ liveInputRms: 0.1 });
    const meter = () => [
      $(el, ".orv-ac-meter-db").textContent,
      $(el, ".orv-ac-meter-fill").className,
      $(el, ".orv-ac-meter-track").getAttribute("aria-valuenow"),
    ];
    expect(meter()).toEqual(["-20.0 дБ", "orv-ac-meter-fill is-mid", "67"]);
    await act(() => host!.emit("orv://audio-capture", { seq: 1, rms: 1 }));
    expect(meter()).toEqual(["-20.0 дБ", "orv-ac-meter-fill is-mid", "67"]);
    mounted?.rerender(<AudioCheckPanel {...props} liveInputRms={0} />);
    expect(meter()).toEqual(["≤ -60 дБ", "orv-ac-meter-fill", "0"]);
  });

  it("moves the meter with the host's capture frames without a call's level", async () => {
    const { el } = await render();
    const meterDb = () => $(el, ".orv-ac-meter-db").textContent;
    expect(meterDb()).toBe("≤ -60 дБ");
    await act(() => host!.emit("orv://audio-capture", { seq: 1, rms: 1 }));
    expect(meterDb()).toBe("0.0 дБ");
    await act(() => host!.emit("orv://audio-capture", { seq: 2, rms: "loud" }));
    expect(meterDb()).toBe("0.0 дБ");
    await act(() => host!.emit("orv://audio-capture", { seq: 3, rms: 0.1 }));
    expect(meterDb()).toBe("-20.0 дБ");
  });

  it("captures a key ahead of every other handler, and Escape changes nothing", async () => {
    const onPttHotkeyChange = vi.fn();
    const elsewhere = vi.fn();
    window.addEventListener("keydown", elsewhere);
    document.addEventListener("keydown", elsewhere, true);
    try {
      const { el } = await render({ pttHotkey: "Option+V", onPttHotkeyChange });
      expect(options(selects(el)[2]!)).toEqual(["Option+V", "RightAlt", "Space", "F8", "CapsLock", "CommandOrControl+Shift+Space"]);
      const assign = () => $$(el, ".orv-ac-ptt-row button")[0] as HTMLElement;
      click(assign());
      expect(assign().textContent).toBe("Нажмите клавишу…");
      const escape = new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true });
      act(() => {
        document.body.dispatchEvent(escape);
      });
      expect(escape.defaultPrevented).toBe(true);
      expect(assign().textContent).toBe("Назначить");
      click(assign());
      act(() => {
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: " ", code: "Space", ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true }));
      });
      expect(onPttHotkeyChange.mock.calls).toEqual([["CommandOrControl+Shift+Space"]]);
      expect(elsewhere).not.toHaveBeenCalled();
      // The capture has ended: keys travel as usual again.
      act(() => {
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
      });
      expect(elsewhere).toHaveBeenCalled();
      choose(selects(el)[2]!, "F8");
      expect(onPttHotkeyChange).toHaveBeenLastCalledWith("F8");
    } finally {
      window.removeEventListener("keydown", elsewhere);
      document.removeEventListener("keydown", elsewhere, true);
    }
  });

  it("reports mode presses, also of the current mode, and shows a close button only when it can close", async () => {
    const onModeChange = vi.fn();
    const { el } = await render({ onModeChange });
    expect(el.querySelector("[aria-label='Закрыть AudioCheck']")).toBeNull();
    const seg = $$(el, ".orv-voice-seg-btn");
    click(seg[0]!);
    click(seg[1]!);
    expect(onModeChange.mock.calls).toEqual([["hands-free"], ["push-to-talk"]]);
    expect(seg.map((button) => button.getAttribute("aria-checked"))).toEqual(["true", "false"]);
  });
});
