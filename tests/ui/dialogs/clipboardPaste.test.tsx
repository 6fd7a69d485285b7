// @vitest-environment jsdom
// The link tab's paste button: the clipboard's text goes into the field, and an empty, refused or
// missing clipboard is said in words the user can act on.
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readClipboardText } from "../../../ui/dialogs/pairing/clipboardPaste";
import { LinkTab } from "../../../ui/dialogs/pairing/LinkTab";
import { flush } from "../connection/fakeTransport";
import { $, click, mount, type Mounted } from "../workspace/domHarness";

const UNAVAILABLE = "Буфер обмена недоступен в этом окружении — вставьте текст через Cmd/Ctrl+V.";
const EMPTY = "Буфер обмена пуст.";
const REFUSED = "Нет доступа к буферу обмена — вставьте текст вручную через Cmd/Ctrl+V.";
const LINK = "orv://connect?server=wss://relay.example/ws&ticket=ABCD2345&room=pair-ABCD2345";

const CASES: [string, { readText?: () => Promise<string> } | undefined, { text: string } | { error: string }][] = [
  ["no clipboard", undefined, { error: UNAVAILABLE }],
  ["a clipboard that cannot read text", {}, { error: UNAVAILABLE }],
  ["an empty clipboard", { readText: async () => "" }, { error: EMPTY }],
  ["a clipboard of blanks", { readText: async () => " \n\t" }, { error: EMPTY }],
  ["a refused read", { readText: () => Promise.reject(new DOMException("denied", "NotAllowedError")) }, { error: REFUSED }],
  ["a link with blanks around it", { readText: async () => `  ${LINK}\n` }, { text: LINK }],
];

function LinkTabOwner() {
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  return <LinkTab text={text} onText={setText} error={error} onError={setError} busy={false} onSubmit={() => undefined} />;
}

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.unstubAllGlobals();
});

describe("the paste button", () => {
  it.each(CASES)("reads %s", async (_name, clipboard, result) => {
    expect(await readClipboardText(clipboard)).toEqual(result);
  });

  it.each(CASES)("shows what it read from %s", async (_name, clipboard, result) => {
    vi.stubGlobal("navigator", { clipboard });
    mounted = mount(<LinkTabOwner />);
    const button = [...mounted.container.querySelectorAll("button")].find((candidate) => candidate.textContent === "Вставить из буфера обмена");
    click(button as HTMLButtonElement);
    // The read settles after the click; inside act React draws its answer before act returns,
    // however many tasks a busy machine would otherwise spread the rendering over.
    await act(async () => {
      await flush();
      await flush();
    });
    const field = $(mounted.container, "#orv-link-textarea") as HTMLTextAreaElement;
    if ("text" in result) {
      expect(field.value).toBe(result.text);
      expect(mounted.container.textContent).not.toContain("Буфер обмена");
    } else {
      expect(field.value).toBe("");
      expect(mounted.container.textContent).toContain(result.error);
    }
  });
});
