import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { stripAssistantMediaDirectives } from "../../../ui/state/media/mediaDirectives";
import { referenceStrip } from "./mediaDirectivesReference";
import { loadScaledMs } from "../../support/loadFactor";

describe("stripAssistantMediaDirectives", () => {
  it.each([
    // directives and their arguments
    ["path between words keeps both blanks", "see MEDIA:/tmp/a.png here", "see  here"],
    ["home path", "MEDIA:~/pics/cat.jpg", ""],
    ["drive path", "x MEDIA:C:\\Users\\a.wav y", "x  y"],
    ["forward-slash drive path", "x MEDIA:d:/a y", "x  y"],
    ["address", "look MEDIA: https://host/p?q=1 ok", "look  ok"],
    ["any letter case, spaces and tabs after the label", "a media:\t /x b", "a  b"],
    ["file name with listed extension", "a MEDIA:cat.PNG b", "a  b"],
    ["extension at the end of the text", "a MEDIA:voice.opus", "a"],
    ["bare word stays", "a MEDIA:cat b", "a MEDIA:cat b"],
    ["unlisted extension stays", "a MEDIA:cat.exe b", "a MEDIA:cat.exe b"],
    ["extension not followed by white space stays", "a MEDIA:cat.png, b", "a MEDIA:cat.png, b"],
    ["prefix alone stays", "a MEDIA:/ b", "a MEDIA:/ b"],
    ["no word boundary stays", "xMEDIA:/a.png", "xMEDIA:/a.png"],
    ["label without argument stays", "MEDIA:", "MEDIA:"],
    ["double-quoted argument goes with its quotes", 'a MEDIA: "my file.png" b', "a  b"],
    ["single-quoted argument", "a MEDIA:'x y' b", "a  b"],
    ["backtick argument", "a MEDIA:`x y` b", "a  b"],
    ["empty quotes are no argument", 'a MEDIA:"" b', 'a MEDIA:"" b'],
    ["path stops at the next white space", "MEDIA:/a/b c/d", "c/d"],
    ["label inside another directive's argument", "MEDIA:MEDIA:/a.png", ""],
    // protected regions
    ["directive inside a fence stays", "```\nMEDIA:/a.png\n```\nMEDIA:/b.png", "```\nMEDIA:/a.png\n```"],
    ["tilde fence, indented up to three", "z\n   ~~~~ sh\nMEDIA:/a.png\n   ~~~~\nz", "z\n   ~~~~ sh\nMEDIA:/a.png\n   ~~~~\nz"],
    ["closing fence must be the same run", "```\nMEDIA:/a.png\n````\nMEDIA:/b.png", "```\nMEDIA:/a.png\n````\nMEDIA:/b.png"],
    ["unclosed fence runs to the end", "t\n```\nMEDIA:/a.png", "t\n```\nMEDIA:/a.png"],
    ["four spaces do not open a fence", "    ```\nMEDIA:/a.png", "```"],
    ["quote line stays", "> MEDIA:/a.png\nMEDIA:/b.png", "> MEDIA:/a.png"],
    ["indented quote line", "  >MEDIA:/a.png", ">MEDIA:/a.png"],
    ["double-quoted string stays", 'say "MEDIA:/a.png" ok', 'say "MEDIA:/a.png" ok'],
    ["escaped quote inside a string", 'x "a \\" MEDIA:/a.png" y', 'x "a \\" MEDIA:/a.png" y'],
    ["inline code stays", "run `MEDIA:/a.png` now", "run `MEDIA:/a.png` now"],
    ["double-backtick code", "`` MEDIA:/a.png `` x", "`` MEDIA:/a.png `` x"],
    ["code text holds no backticks", "`` MEDIA:/a.png ` `` x", "``  ` `` x"],
    ["unequal backtick runs are no span", "`` MEDIA:/a.png ` x", "``  ` x"],
    ["string inside inline code stays whole", 'x `a "MEDIA:/b.png" c` y', 'x `a "MEDIA:/b.png" c` y'],
    ["a string set aside first hides its backticks", 'a "`" MEDIA:/b.png `', 'a "`"  `'],
    ["quoted argument holding a region stays", "MEDIA:'a \"b\" c' x", "MEDIA:'a \"b\" c' x"],
    // markers
    ["markers vanish anywhere outside regions", "a[[as_document]]b [[audio_as_voice]]", "ab"],
    ["marker in inline code stays", "`[[as_document]]`", "`[[as_document]]`"],
    ["nested markers are removed once", "[[as_[[as_document]]document]]", "[[as_document]]"],
    ["removing a marker joins a label", "MED[[as_document]]IA:/a.png x", "x"],
    // trimming
    ["ends are trimmed", "  \n hello MEDIA:/a.png \n", "hello"],
  ])("%s", (_name, input, expected) => {
    expect(stripAssistantMediaDirectives(input)).toBe(expected);
    expect(referenceStrip(input)).toBe(expected);
  });

  it("gives back every protected region byte for byte", () => {
    const regions = ['```js\nconst a = "MEDIA:/x.png";\n```', "> quoted MEDIA:/q.png", '"MEDIA:/s.png"', "`MEDIA:/c.png`"];
    const text = `intro MEDIA:/gone.png\n${regions[0]}\n${regions[1]}\nmid ${regions[2]} and ${regions[3]} MEDIA:/gone2.png`;
    const out = stripAssistantMediaDirectives(text);
    for (const region of regions) expect(out).toContain(region);
    expect(out).not.toContain("gone");
  });

  const pieces = [
    "MEDIA:",
    "media: ",
    "MEDIA:\t",
    "/a.png",
    "~/b",
    "C:\\d",
    "x.ogg",
    "http://h/p",
    "`",
    "``",
    "```",
    "~~~",
    '"',
    "'",
    "\\",
    ">",
    " > ",
    "\n",
    " ",
    "\t",
    "word",
    "[[as_document]]",
    "[[audio_as_voice]]",
    "[[",
    ".",
    "pdf",
    "a_b",
    ":",
  ];
  const agentText = fc.array(fc.constantFrom(...pieces), { maxLength: 40 }).map((parts) => parts.join(""));

  it("equals the direct transcription on generated text", { timeout: loadScaledMs(60_000) }, () => {
    fc.assert(
      fc.property(agentText, (text) => {
        expect(stripAssistantMediaDirectives(text)).toBe(referenceStrip(text));
      }),
      { seed: 20_105, numRuns: 3000 },
    );
  });

  it("only removes text: the output is the input with pieces taken out, trimmed", () => {
    fc.assert(
      fc.property(agentText, (text) => {
        const out = stripAssistantMediaDirectives(text);
        // Every character of the output appears in order in the input.
        let at = 0;
        for (const ch of out) {
          at = text.indexOf(ch, at);
          expect(at).toBeGreaterThanOrEqual(0);
          at++;
        }
        expect(stripAssistantMediaDirectives(text)).toBe(out);
      }),
      { seed: 20_106, numRuns: 500 },
    );
  });
});
