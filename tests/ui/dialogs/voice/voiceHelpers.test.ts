import { describe, expect, it } from "vitest";
import {
  aecQuality,
  formatDb,
  meterFill,
  meterLevel,
  oneDecimal,
  pttKeyCombination,
  rmsToDb,
  type CapturedKey,
} from "../../../../ui/dialogs/voice/audioLevels";
import { formatCallDuration, orbScales, voiceState, voiceStatusText, waveBarHeights } from "../../../../ui/dialogs/voice/callDisplay";

describe("level helpers", () => {
  it.each([
    [0.001, -60],
    [0, -60],
    [-1, -60],
    [Number.NaN, -60],
    [Number.POSITIVE_INFINITY, -60],
    [0.1, -20],
    [1, 0],
    [2, 0],
  ])("rmsToDb(%d) is %d", (rms, db) => expect(rmsToDb(rms)).toBeCloseTo(db, 9));

  it.each([
    [-60, "≤ -60 дБ"],
    [-75, "≤ -60 дБ"],
    [Number.NaN, "≤ -60 дБ"],
    [Number.NEGATIVE_INFINITY, "≤ -60 дБ"],
    [-59.96, "-60.0 дБ"],
    [-0.01, "-0.0 дБ"],
    [-20, "-20.0 дБ"],
    [-6.05, "-6.1 дБ"],
    [-6.04, "-6.0 дБ"],
    [0, "0.0 дБ"],
  ])("formatDb(%d) is %s", (db, text) => expect(formatDb(db)).toBe(text));

  it.each([
    [1.45, "1.5"],
    [-1.45, "-1.5"],
    [0.05, "0.1"],
    [-0.04, "-0.0"],
    [2.25, "2.3"],
    [14.96, "15.0"],
  ])("oneDecimal(%d) rounds halves away from zero: %s", (value, text) => expect(oneDecimal(value)).toBe(text));

  it.each([
    [15, { text: "15.0 дБ", quality: "excellent", label: "Отлично" }],
    [14.96, { text: "15.0 дБ", quality: "good", label: "Хорошо" }],
    [10, { text: "10.0 дБ", quality: "good", label: "Хорошо" }],
    [9.99, { text: "10.0 дБ", quality: "weak", label: "Слабо" }],
    [-3, { text: "0.0 дБ", quality: "weak", label: "Слабо" }],
    [Number.NaN, { text: "0.0 дБ", quality: "weak", label: "Слабо" }],
  ])("aecQuality(%d)", (db, expected) => expect(aecQuality(db)).toEqual(expected));

  it.each([
    [0, 0],
    [-0.5, 0],
    [Number.NaN, 0],
    [0.001, 0],
    [0.1, 2 / 3],
    [1, 1],
    [5, 1],
    [Number.POSITIVE_INFINITY, 0],
  ])("meterLevel(%d) is %d", (rms, level) => expect(meterLevel(rms)).toBeCloseTo(level, 9));

  it.each([
    // 0.35 sits just below −9 dBFS (display level 0.848); 10^(−9/20) just above it.
    [0.1, { percent: 67, tone: "is-mid" }],
    [1, { percent: 100, tone: "is-hot" }],
    [0, { percent: 0, tone: "" }],
    [0.35, { percent: 85, tone: "is-mid" }],
    [0.3549, { percent: 85, tone: "is-hot" }],
    [0.0446, { percent: 55, tone: "" }],
    [0.045, { percent: 55, tone: "is-mid" }],
  ])("meterFill(%d)", (rms, fill) => expect(meterFill(rms)).toEqual(fill));
});

describe("push-to-talk key capture", () => {
  const press = (key: string, code: string, mods: Partial<CapturedKey> = {}): CapturedKey => ({
    key,
    code,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    [press("Escape", "Escape", { ctrlKey: true }), null],
    [press(" ", "Space", { ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+Space"],
    [press("AltGraph", "AltRight"), "RightAlt"],
    [press("Alt", "AltRight", { altKey: true }), "RightAlt"],
    [press("A", "KeyA", { shiftKey: true }), "Shift+A"],
    [press("F8", "F8"), "F8"],
    [press("Control", "ControlLeft", { ctrlKey: true }), "CommandOrControl+ControlLeft"],
    [press("Shift", "ShiftLeft", { shiftKey: true }), "ShiftLeft"],
    [press("Alt", "AltLeft", { altKey: true }), "AltLeft"],
    [press("v", "KeyV", { metaKey: true, altKey: true }), "CommandOrControl+Alt+V"],
    [press("CapsLock", "CapsLock"), "CapsLock"],
    [press("ё", "Backquote"), "Ё"],
    [press("MediaPlayPause", ""), "MediaPlayPause"],
  ])("%j gives %j", (key, combination) => expect(pttKeyCombination(key)).toBe(combination));
});

describe("call display", () => {
  it.each([
    [0, "00:00"],
    [-5, "00:00"],
    [Number.NaN, "00:00"],
    [59.9, "00:59"],
    [3599, "59:59"],
    [3600, "01:00:00"],
    [360000, "100:00:00"],
  ])("formatCallDuration(%d) is %s", (seconds, text) => expect(formatCallDuration(seconds)).toBe(text));

  it.each([
    ["error", true, false, "hands-free", "Заглушён"],
    ["muted", false, false, "hands-free", "Заглушён"],
    ["connecting", false, false, "hands-free", "Подключение…"],
    ["speaking", false, true, "push-to-talk", "Говорит"],
    ["listening", false, true, "push-to-talk", "Слушает (PTT)"],
    ["listening", false, false, "push-to-talk", "На связи"],
    ["listening", false, true, "hands-free", "Слушает"],
    ["error", false, false, "hands-free", "Ошибка"],
    ["idle", false, false, "hands-free", "На связи"],
  ] as const)("voiceStatusText(%s, muted %s, ptt %s, %s) is %s", (status, muted, ptt, mode, text) => {
    expect(voiceStatusText(status, muted, ptt, mode)).toBe(text);
  });

  it("defaults to hands-free with push-to-talk released", () => expect(voiceStatusText("listening", false)).toBe("Слушает"));

  it.each([
    [{ inputRms: 0.1, outputRms: 0, muted: false }, [49, 69, 82, 65, 47], { inner: "1.160", outer: "1.280" }],
    [{ inputRms: 1, outputRms: 0, muted: false }, [62, 92, 100, 87, 60], { inner: "1.240", outer: "1.420" }],
    [{ inputRms: 0, outputRms: 0, muted: false }, [22, 22, 22, 22, 22], { inner: "1.000", outer: "1.000" }],
    [{ inputRms: 1, outputRms: 0, muted: true }, [22, 22, 22, 22, 22], { inner: "1.000", outer: "1.000" }],
    // Muting silences the wave entirely, while the rings still follow the agent's side.
    [{ inputRms: 1, outputRms: 0.1, muted: true }, [22, 22, 22, 22, 22], { inner: "1.160", outer: "1.280" }],
    [{ inputRms: 0.1, outputRms: 1, muted: false }, [62, 92, 100, 87, 60], { inner: "1.240", outer: "1.420" }],
  ])("levels %j give bars %j and rings %j", (voice, bars, rings) => {
    expect(waveBarHeights(voice)).toEqual(bars);
    expect(orbScales(voice)).toEqual(rings);
  });

  it("shows muted over every status", () => {
    expect(voiceState({ muted: true, status: "error" })).toBe("muted");
    expect(voiceState({ muted: false, status: "speaking" })).toBe("speaking");
  });
});
