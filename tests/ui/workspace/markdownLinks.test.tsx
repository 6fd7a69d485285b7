// @vitest-environment jsdom
// Links in a chat bubble: only web and mail addresses become anchors; a link to a script, an inline
// document or a local file stays the text the agent wrote.
import { afterEach, describe, expect, it } from "vitest";
import { InlineMarkdown } from "../../../ui/workspace/stream/InlineMarkdown";
import { $$, mount, type Mounted } from "./domHarness";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

const render = (text: string) => {
  mounted = mount(<InlineMarkdown text={text} searchQuery="" isCurrentHitMessage={false} />);
  return mounted.container;
};

describe("markdown links in the DOM", () => {
  it.each([
    "[run](javascript:alert(1))",
    "[run](JavaScript:alert(1))",
    "[page](data:text/html;base64,PHNjcmlwdD4=)",
    "[run](vbscript:msgbox)",
    "[file](file:///etc/passwd)",
  ])("%s is plain text", (text) => {
    const container = render(`see ${text} here`);
    expect($$(container, "a")).toHaveLength(0);
    expect(container.textContent).toBe(`see ${text} here`);
  });

  it.each([
    ["[docs](https://a.example/d)", "https://a.example/d"],
    ["[site](http://a.example)", "http://a.example"],
    ["[mail](mailto:a@b.example)", "mailto:a@b.example"],
  ])("%s is an anchor opening apart from the page", (text, href) => {
    const [anchor, ...rest] = $$(render(text), "a");
    expect(rest).toHaveLength(0);
    expect(anchor?.getAttribute("href")).toBe(href);
    expect([anchor?.getAttribute("target"), anchor?.getAttribute("rel")]).toEqual(["_blank", "noopener noreferrer"]);
  });
});
