// A direct transcription of the directive rules: regions are set aside behind placeholder
// characters, in the rules' order, and the directives removed with regular expressions. Slow on
// adversarial text, so it serves only as the reference for generated inputs (which never hold
// the placeholder characters U+E000…U+F8FF).

const PLACEHOLDERS = "\\uE000-\\uF8FF";

export function referenceStrip(input: string): string {
  const regions: string[] = [];
  const hold = (text: string) => {
    regions.push(text);
    return String.fromCharCode(0xe000 + regions.length - 1);
  };
  const afterLabel = (before: string) => /(?:^|[^A-Za-z0-9_])media:[ \t]*$/i.test(before);

  // 1. fenced code blocks, line by line
  const lines = input.split("\n");
  const out: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const open = /^ {0,3}(`{3,}(?!`)|~{3,}(?!~))/.exec(lines[i]!);
    if (!open) {
      out.push(lines[i]!);
      continue;
    }
    const fence = open[1]!;
    const closing = new RegExp(`^ {0,3}${fence}(?!${fence[0]})[ \\t]*$`);
    let end = lines.length - 1;
    for (let k = i + 1; k < lines.length; k++) {
      if (closing.test(lines[k]!)) {
        end = k;
        break;
      }
    }
    out.push(hold(lines.slice(i, end + 1).join("\n")));
    i = end;
  }
  let text = out.join("\n");
  // 2. quote lines
  text = text.replace(/^[^\S\n]*>[^\n]*/gm, hold);
  // 3. double-quoted strings
  text = text.replace(/"(?:[^"\\\n]|\\[^\n])*"/g, (m: string, at: number, whole: string) => (afterLabel(whole.slice(0, at)) ? m : hold(m)));
  // 4. inline code
  text = text.replace(/(?<!`)(`+)(?!`)[^`\n]+\1(?!`)/g, (m: string, _run: string, at: number, whole: string) => (afterLabel(whole.slice(0, at)) ? m : hold(m)));
  // markers, then directives
  text = text.replace(/\[\[(?:audio_as_voice|as_document)\]\]/g, "");
  const directive = new RegExp(
    `(?<![A-Za-z0-9_])media:[ \\t]*(?:\`[^\`\\n${PLACEHOLDERS}]+\`|"[^"\\n${PLACEHOLDERS}]+"|'[^'\\n${PLACEHOLDERS}]+'` +
      `|(?:/|~/|[A-Za-z]:[\\\\/]|https?://)[^\\s${PLACEHOLDERS}]+` +
      `|[^\\s${PLACEHOLDERS}]*\\.(?:mp3|m4a|ogg|opus|wav|flac|aac|mp4|webm|png|jpg|jpeg|gif|webp|pdf|txt|zip)(?=\\s|$))`,
    "gi",
  );
  text = text.replace(directive, "");
  // restore, innermost regions last
  let restored = text;
  for (let i = regions.length - 1; i >= 0; i--) {
    restored = restored.replace(String.fromCharCode(0xe000 + i), () => regions[i]!);
  }
  // Regions hold earlier placeholders: put back until none is left.
  while (/[\uE000-\uF8FF]/.test(restored)) {
    restored = restored.replace(/[\uE000-\uF8FF]/g, (c) => regions[c.charCodeAt(0) - 0xe000]!);
  }
  return restored.trim();
}
