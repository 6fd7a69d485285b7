// @vitest-environment jsdom
// The artifact inspector as a component: which artifact and tab it shows, the copied marker and the
// toast, every save path against a fake host, and the files and tasks tabs.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { base64Encode } from "../../../ui/connection/protocol/base64";
import { pageObjectUrls } from "../../../ui/state/media/objectUrls";
import type { AgentTask } from "../../../ui/state/agents/controllerTables";
import type { InspectorArtifact, SessionFile } from "../../../ui/workspace/inspector/inspectorRecords";
import { ArtifactInspector, type ArtifactInspectorProps } from "../../../ui/workspace/inspector/ArtifactInspector";
import { HostContext } from "../../../ui/kit/hostContext";
import type { NativeBridge } from "../../../ui/state/host/nativeBridge";
import { hostWith } from "../../support/pageHost";
import { $, $$, click, mount, press, typeInto, type Mounted } from "./domHarness";

const host = vi.hoisted(() => ({
  invoke: vi.fn<(command: string, args: Record<string, unknown>) => Promise<unknown>>(),
  copy: vi.fn<(text: string) => Promise<boolean>>(),
  readBytes: vi.fn<(path: string, offset: number, length: number) => Promise<{ bytes: Uint8Array; totalSize: number; eof: boolean }>>(),
}));
const inHost = hostWith({ isNativeHost: () => true, call: host.invoke as NativeBridge["call"], copyText: host.copy });

const art = (id: string, kind: InspectorArtifact["kind"], content = `${id} body`, extra: Partial<InspectorArtifact> = {}): InspectorArtifact => ({
  id,
  kind,
  title: `${id} title`,
  content,
  createdAt: 1,
  ...extra,
});

const CODE = art("m1-0", "code", "const a = 1;\n\nlet b = 'x';", { language: "ts" });
const HTML = art("m1-1", "html", "<p>hi</p><script>x()</script><script>y()</script><b onclick='z()'>b</b>");
const DIFF = art("m2-0", "diff", "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-old\n+new\n ctx");
const ARTIFACTS = [CODE, HTML, DIFF];

let mounted: Mounted | undefined;
const props = (overrides: Partial<ArtifactInspectorProps> = {}): ArtifactInspectorProps => ({
  artifacts: ARTIFACTS,
  onClose: vi.fn(),
  hostFiles: { readBytes: host.readBytes },
  ...overrides,
});
/** The inspector as the main window draws it: inside the host, with the host's file reads. */
const inspector = (p: ArtifactInspectorProps) => (
  <HostContext.Provider value={inHost}>
    <ArtifactInspector {...p} />
  </HostContext.Provider>
);
const show = (p: ArtifactInspectorProps) => (mounted = mount(inspector(p)));
const root = () => mounted!.container;
const activeTab = () => $(root(), ".orv-ins-tab.is-active").dataset.tab;
const activeChips = () => $$(root(), ".orv-ins-art-chip.is-active").map((chip) => chip.textContent);
// Tabs also hold their badge's number; a tab is found by its label alone.
const button = (text: string) => {
  const buttons = $$(root(), "button");
  const found = buttons.find((b) => b.textContent === text) ?? buttons.find((b) => b.dataset.tab !== undefined && b.textContent?.startsWith(text));
  if (!found) throw new Error(`no button ${text}`);
  return found;
};
const toast = () => root().querySelector(".orv-ins-toast");
const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
    if (!vi.isFakeTimers()) await new Promise((resolve) => setTimeout(resolve, 10));
  });

// jsdom's Blob has no arrayBuffer(); the page's engines have it.
if (Blob.prototype.arrayBuffer === undefined) {
  Blob.prototype.arrayBuffer = function arrayBuffer(this: Blob) {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}

beforeEach(() => {
  host.invoke.mockReset();
  host.copy.mockReset().mockResolvedValue(true);
  host.readBytes.mockReset();
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.useRealTimers();
});

describe("the shown artifact and the tab", () => {
  // Each step re-renders with new props (or clicks) and reads the shown name, the active chips and the tab.
  type Step = { props?: Partial<ArtifactInspectorProps>; click?: string; name: string; chips: string[]; tab: string };
  const cases: { title: string; start: Partial<ArtifactInspectorProps>; steps: Step[] }[] = [
    {
      title: "no selection shows the first artifact; a foreign selection is shown and marks no chip",
      start: {},
      steps: [
        { name: "m1-0 title", chips: ["m1-0 title"], tab: "code" },
        { props: { selectedArtifact: art("other-0", "markdown", "# x") }, name: "", chips: [], tab: "preview" },
      ],
    },
    {
      title: "the same id with newer content shows the selection's content and marks that chip",
      start: { selectedArtifact: { ...CODE, content: "streamed further" } },
      steps: [{ name: "m1-0 title", chips: ["m1-0 title"], tab: "code" }],
    },
    {
      title: "the files tab stays when the artifacts are extracted again",
      start: {},
      steps: [
        { click: "Файлы сессии", name: "", chips: ["m1-0 title"], tab: "files" },
        { props: { artifacts: ARTIFACTS.map((a) => ({ ...a })) }, name: "", chips: ["m1-0 title"], tab: "files" },
      ],
    },
  ];
  it.each(cases)("$title", ({ start, steps }) => {
    let current = props(start);
    show(current);
    for (const step of steps) {
      if (step.props) {
        current = { ...current, ...step.props };
        mounted!.rerender(inspector(current));
      }
      if (step.click) click(button(step.click));
      if (step.name !== "") expect($(root(), ".orv-ins-artifact-name").textContent).toBe(step.name);
      expect(activeChips()).toEqual(step.chips);
      expect(activeTab()).toBe(step.tab);
    }
  });

  it("the switcher and the quick list ask the host, and a new selection lands on its default tab", () => {
    const onSelectArtifact = vi.fn();
    let current = props({ onSelectArtifact });
    show(current);
    click($$(root(), ".orv-ins-art-chip")[1]!);
    expect(onSelectArtifact).toHaveBeenCalledWith(HTML);
    expect(activeTab()).toBe("code");
    current = { ...current, selectedArtifact: HTML };
    mounted!.rerender(inspector(current));
    expect(activeTab()).toBe("preview");
    expect($(root(), ".orv-ins-sandbox-stripped").textContent).toBe("Заблокировано: 3");
    expect($(root(), "iframe").getAttribute("sandbox")).toBe("");
    current = { ...current, selectedArtifact: DIFF };
    mounted!.rerender(inspector(current));
    expect(activeTab()).toBe("code");
    expect($(root(), ".orv-ins-diff-stats").textContent).toBe("+1/-1");
    click(button("Схемы и Превью"));
    click($(root(), ".orv-ins-quick-list button"));
    expect(onSelectArtifact).toHaveBeenLastCalledWith(HTML);
  });

  it("no artifacts: no pill, no switcher, the empty states", () => {
    show(props({ artifacts: [] }));
    expect(root().querySelector(".orv-ins-count-pill")).toBeNull();
    expect(root().querySelector(".orv-ins-artifact-switcher")).toBeNull();
    expect($(root(), ".orv-ins-empty-title").textContent).toBe("Нет выбранного артефакта");
    click(button("Схемы и Превью"));
    expect($(root(), ".orv-ins-empty-title").textContent).toBe("Нет артефакта для превью");
  });

  it("an empty code line keeps its numbered row with a no-break space", () => {
    show(props());
    const rows = $$(root(), ".orv-ins-code-line");
    expect(rows.map((row) => $(row, ".orv-ins-line-num").textContent)).toEqual(["1", "2", "3"]);
    expect($(rows[1]!, ".orv-ins-line-code").textContent).toBe("\u00a0");
    expect($(rows[0]!, ".orv-tok-keyword").textContent).toBe("const");
  });

  it("Escape closes from a button, not from a text field nor while a modal view is open", () => {
    const onClose = vi.fn();
    show(props({ onClose, files: [] }));
    press(button("Перенос"), "Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
    click(button("Файлы сессии"));
    press($(root(), "input"), "Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
    const modal = document.createElement("div");
    modal.setAttribute("aria-modal", "true");
    document.body.append(modal);
    press(document.body, "Escape");
    modal.remove();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("file names from agents", () => {
  it("shows an artifact's name without reordering or hidden characters, isolated", () => {
    const named = art("m9-0", "code", "x", { title: "\u202Egnp.exe\u200B", filePath: "src/\u202Egnp.exe" });
    show(props({ artifacts: [named, art("m9-1", "code")], selectedArtifact: named }));
    expect($$(root(), ".orv-ins-art-chip bdi").map((label) => label.textContent)).toEqual(["gnp.exe", "m9-1 title"]);
    expect($(root(), "bdi.orv-ins-artifact-name").textContent).toBe("src/gnp.exe");
  });
});

describe("a padded file name", () => {
  it("is shown as the save dialog proposes it, its real extension kept in view", async () => {
    const padded = art("pad", "code", "x", { title: `invoice.pdf${"\u00A0".repeat(80)}.desktop` });
    host.invoke.mockImplementation(async () => null);
    show(props({ artifacts: [padded, art("other", "code")], selectedArtifact: padded }));
    const shown = [$(root(), ".orv-ins-art-chip.is-active .orv-file-name"), $(root(), ".orv-ins-artifact-name")];
    expect(shown.map((label) => [label.textContent, label.querySelector(".orv-file-name-extension")?.textContent])).toEqual([
      ["invoice.pdf .desktop", ".desktop"],
      ["invoice.pdf .desktop", ".desktop"],
    ]);
    click(button("Сохранить на диск"));
    await settle();
    expect(host.invoke).toHaveBeenCalledWith("save_artifact_file", { defaultName: "invoice.pdf .desktop", contentBase64: expect.any(String) });
  });
});

describe("copied marker and toast", () => {
  it("a second copy within the lifetime is cleared 1.8 s after the first; the digest shares the marker", async () => {
    vi.useFakeTimers();
    const files: SessionFile[] = [{ id: "f1", name: "a.png", mime: "image/png", sizeBytes: 10, direction: "in", createdAt: 1, sha256: "ab".repeat(32) }];
    show(props({ files }));
    click(button("Копировать"));
    await settle();
    expect(host.copy).toHaveBeenLastCalledWith(CODE.content);
    expect(button("Скопировано")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1000));
    click(button("Скопировано"));
    await settle();
    await act(async () => vi.advanceTimersByTime(800));
    expect($$(root(), "button").some((b) => b.textContent === "Копировать")).toBe(false);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(button("Копировать")).toBeTruthy();

    click(button("Копировать"));
    await settle();
    click(button("Файлы сессии"));
    click($(root(), ".orv-ins-sha-badge"));
    await settle();
    expect(host.copy).toHaveBeenLastCalledWith("ab".repeat(32));
    expect($(root(), ".orv-ins-sha-badge code").textContent).toBe("abababab…ababab");
    click(button("Код и Diff"));
    expect(button("Копировать")).toBeTruthy();
  });

  it("a failed copy changes nothing", async () => {
    host.copy.mockResolvedValue(false);
    show(props());
    click(button("Копировать"));
    await settle();
    expect(button("Копировать")).toBeTruthy();
  });
});

describe("saving", () => {
  const registry = pageObjectUrls();
  const pngBytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
  const blobUrl = registry.create(new Blob([pngBytes], { type: "image/png" }));
  const hostFile = new Uint8Array(300_000).map((_, i) => i % 251);

  // Each case saves the shown artifact and reads what reached the host and what the header shows.
  const cases: {
    title: string;
    artifact: InspectorArtifact;
    answer: () => Promise<unknown>;
    name?: string;
    bytes?: Uint8Array;
    toast: string | null;
    error?: boolean;
  }[] = [
    {
      title: "code as its UTF-8 bytes",
      artifact: art("c", "code", "привет", { language: "python" }),
      answer: async () => "/home/u/c title.py",
      name: "c title.py",
      bytes: new TextEncoder().encode("привет"),
      toast: "Сохранено: c title.py",
    },
    {
      title: "an image through the registry's Blob",
      artifact: art("i", "image", blobUrl, { filePath: "/x/shot.png" }),
      answer: async () => "/d/shot.png",
      name: "shot.png",
      bytes: pngBytes,
      toast: "Сохранено: shot.png",
    },
    {
      title: "a percent-encoded data: image decoded",
      artifact: art("s", "image", "data:image/svg+xml,%3Csvg%2F%3E", { filePath: "p.svg" }),
      answer: async () => "/d/p.svg",
      name: "p.svg",
      bytes: new TextEncoder().encode("<svg/>"),
      toast: "Сохранено: p.svg",
    },
    {
      title: "a host path read in chunks",
      artifact: art("h", "pdf", "/home/u/r.pdf", { filePath: "/home/u/r.pdf" }),
      answer: async () => "/d/r.pdf",
      name: "r.pdf",
      bytes: hostFile,
      toast: "Сохранено: r.pdf",
    },
    { title: "a cancelled dialog shows nothing", artifact: CODE, answer: async () => null, name: "m1-0 title.ts", toast: null },
    {
      title: "a host failure shows its text",
      artifact: CODE,
      answer: async () => Promise.reject(new Error("Permission denied (os error 13)")),
      name: "m1-0 title.ts",
      toast: "Permission denied (os error 13)",
      error: true,
    },
    {
      title: "the archive placeholder is refused",
      artifact: art("a", "image", "Файл: a.png (1 КБ)"),
      answer: async () => "/never",
      toast: "Файл недоступен",
      error: true,
    },
    {
      title: "an unknown blob: is refused",
      artifact: art("b", "pdf", "blob:http://x/none"),
      answer: async () => "/never",
      toast: "Файл недоступен",
      error: true,
    },
  ];
  it.each(cases)("$title", async ({ artifact, answer, name, bytes, toast: expected, error }) => {
    host.invoke.mockImplementation(answer);
    host.readBytes.mockImplementation(async (_path, offset, length) => {
      const part = hostFile.subarray(offset, offset + length);
      return { bytes: part, totalSize: hostFile.length, eof: offset + part.length >= hostFile.length };
    });
    show(props({ selectedArtifact: artifact }));
    click(button("Код и Diff"));
    click(button("Сохранить на диск"));
    await settle();
    if (name === undefined) expect(host.invoke).not.toHaveBeenCalled();
    else {
      expect(host.invoke).toHaveBeenCalledWith("save_artifact_file", { defaultName: name, contentBase64: expect.any(String) });
      if (bytes) expect(host.invoke.mock.calls[0]![1].contentBase64).toBe(base64Encode(bytes));
    }
    expect(toast()?.textContent ?? null).toBe(expected);
    expect(toast()?.classList.contains("is-error") ?? false).toBe(error === true);
  });

  const saveDisabled = () => (button("Сохранить на диск") as HTMLButtonElement).disabled;
  it("one save at a time: while its dialog is open the save buttons wait and a click asks nothing more", async () => {
    let answer: (path: string | null) => void = () => undefined;
    host.invoke.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const file: SessionFile = { id: "f", name: "report.pdf", mime: "application/pdf", sizeBytes: 9, direction: "out", createdAt: 1 };
    let archiveAnswer: (result: { saved: boolean; path: string | null }) => void = () => undefined;
    const onSaveArchiveFile = vi.fn(() => new Promise<{ saved: boolean; path: string | null }>((resolve) => (archiveAnswer = resolve)));
    show(props({ selectedArtifact: CODE, files: [file], onSaveArchiveFile }));
    click(button("Код и Diff"));
    click(button("Сохранить на диск"));
    await settle();
    expect(saveDisabled()).toBe(true);
    click(button("Сохранить на диск"));
    // the files tab's save waits for the same dialog
    click(button("Файлы сессии"));
    expect(saveDisabled()).toBe(true);
    click(button("Сохранить на диск"));
    await settle();
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(onSaveArchiveFile).not.toHaveBeenCalled();

    answer(null); // cancelled
    await settle();
    expect(saveDisabled()).toBe(false);
    click(button("Сохранить на диск"));
    await settle();
    expect(onSaveArchiveFile).toHaveBeenCalledTimes(1);
    expect(saveDisabled()).toBe(true);
    archiveAnswer({ saved: true, path: "/d/report.pdf" });
    await settle();
    expect(saveDisabled()).toBe(false);
    expect(toast()?.textContent).toBe("Сохранено: report.pdf");
  });

  it("archived files go through the host's save: saved, cancelled, failed", async () => {
    const file: SessionFile = { id: "f", name: "report.pdf", mime: "application/pdf", sizeBytes: 9, direction: "out", createdAt: 1 };
    const onSaveArchiveFile = vi
      .fn()
      .mockResolvedValueOnce({ saved: true, path: "/d/report.pdf" })
      .mockResolvedValueOnce({ saved: false, path: null })
      .mockRejectedValueOnce(new Error("Агент не подключён"));
    show(props({ files: [file], onSaveArchiveFile }));
    click(button("Файлы сессии"));
    const texts: (string | null)[] = [];
    for (let i = 0; i < 3; i++) {
      click(button("Сохранить на диск"));
      await settle();
      texts.push(toast()?.textContent ?? null);
    }
    expect(onSaveArchiveFile).toHaveBeenCalledWith(file);
    // The cancel leaves the earlier toast alone (it shows nothing of its own).
    expect(texts).toEqual(["Сохранено: report.pdf", "Сохранено: report.pdf", "Агент не подключён"]);
  });
});

describe("files and tasks tabs", () => {
  const files: SessionFile[] = [
    { id: "1", name: "report.pdf", mime: "application/pdf", sizeBytes: 2048, direction: "out", createdAt: Date.UTC(2026, 2, 5, 9, 7) },
    { id: "2", name: "shot.png", mime: "image/png", sizeBytes: 10, direction: "in", createdAt: 2 },
    { id: "3", name: "main.py", mime: "text/x-python", sizeBytes: 5, direction: "in", createdAt: 3 },
  ];
  const tasks: AgentTask[] = [
    { id: "p1", name: "server", kind: "process", status: "running", pid: 42, uptimeSec: 3725 },
    { id: "c1", name: "backup", kind: "cron", status: "paused", schedule: "0 3 * * *" },
    { id: "p2", name: "worker", kind: "process", status: "running", pid: 43 },
  ];
  const names = () => $$(root(), ".orv-ins-card-title").map((el) => el.textContent);

  it("filters and searches files, and opens a file as an artifact on its tab", () => {
    const onSelectArtifact = vi.fn();
    show(props({ files, onSelectArtifact }));
    expect($(root(), '[data-tab="files"] .orv-ins-tab-badge').textContent).toBe("3");
    click(button("Файлы сессии"));
    expect(names()).toEqual(["report.pdf", "shot.png", "main.py"]);
    click(button("Код"));
    expect(names()).toEqual(["main.py"]);
    click(button("Все"));
    typeInto($(root(), "input") as HTMLInputElement, "  REPORT ");
    expect(names()).toEqual(["report.pdf"]);
    typeInto($(root(), "input") as HTMLInputElement, "image/");
    expect(names()).toEqual(["shot.png"]);
    typeInto($(root(), "input") as HTMLInputElement, "nothing");
    expect($(root(), ".orv-ins-empty p").textContent).toBe("Попробуйте сбросить фильтр или изменить поисковый запрос.");
    typeInto($(root(), "input") as HTMLInputElement, "");
    click($$(root(), ".orv-ins-card")[2]!.querySelector("button")!);
    expect(onSelectArtifact).toHaveBeenLastCalledWith(expect.objectContaining({ id: "archive-3", kind: "code", content: "Файл: main.py (5 Б)" }));
    expect(activeTab()).toBe("code");
    click(button("Файлы сессии"));
    click($$(root(), ".orv-ins-card")[0]!.querySelector("button")!);
    expect(onSelectArtifact).toHaveBeenLastCalledWith(expect.objectContaining({ id: "archive-1", kind: "pdf" }));
    expect(activeTab()).toBe("preview");
  });

  it("filters tasks, counts running ones whatever the filter, and spins while loading", () => {
    const onRefreshTasks = vi.fn();
    show(props({ tasks, onRefreshTasks }));
    click(button("Процессы и Cron"));
    click(button("Пауза"));
    expect(names()).toEqual(["backup"]);
    expect($(root(), ".orv-ins-card-meta").textContent).toBe("Cron0 3 * * *");
    expect($(root(), ".orv-ins-status-pill").textContent).toBe("На паузе");
    expect($(root(), '[data-tab="tasks"] .orv-ins-tab-badge.is-running').textContent).toBe("2");
    click(button("Завершены"));
    expect($(root(), ".orv-ins-empty-title").textContent).toBe("Нет фоновых задач");
    click(button("Все"));
    expect($(root(), ".orv-ins-card-meta").textContent).toBe("ПроцессPID 42Аптайм 1ч 2м");
    click(button("Обновить"));
    expect(onRefreshTasks).toHaveBeenCalledTimes(1);
    mounted!.rerender(inspector(props({ tasks, onRefreshTasks, tasksLoading: true })));
    const refresh = button("Обновить") as HTMLButtonElement;
    expect([refresh.disabled, refresh.classList.contains("is-loading"), refresh.querySelector(".orv-spin") !== null]).toEqual([true, true, true]);
  });
});
