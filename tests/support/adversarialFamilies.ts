// Inputs built to make a scan that searches forward again from every opener quadratic: long runs
// of openers without closers, tags split so that removals rebuild them, unclosed quotes and very
// long lines. Shared by the tests (which only ask that every engine finishes) and the benchmark
// (which measures how the time grows with the size).

/** Families by name; each builds a text of about `size` characters. */
export const ADVERSARIAL_FAMILIES: Readonly<Record<string, (size: number) => string>> = {
  "run of [": (size) => "[".repeat(size),
  "run of [ with a link tail": (size) => "[a](http://".repeat(Math.ceil(size / 11)),
  "run of backquotes": (size) => "`".repeat(size),
  "run of *": (size) => "*".repeat(size),
  "run of ** and text": (size) => "**a".repeat(Math.ceil(size / 3)),
  "run of <script": (size) => "<script".repeat(Math.ceil(size / 7)),
  "run of <script>": (size) => "<script>".repeat(Math.ceil(size / 8)),
  "run of <iframe> and </iframe without >": (size) => "<iframe></iframe ".repeat(Math.ceil(size / 17)),
  "nested split tags": (size) => {
    const depth = Math.ceil(size / 8);
    return `${"<scr".repeat(depth)}<script>${"ipt>".repeat(depth)}`;
  },
  "split tags in a row": (size) => "<scr<script></script>ipt>".repeat(Math.ceil(size / 25)),
  "unclosed double quotes": (size) => '<a href="'.repeat(Math.ceil(size / 9)),
  "unclosed handler quotes": (size) => " onx='".repeat(Math.ceil(size / 6)),
  "nested bare values": (size) => "/src=a".repeat(Math.ceil(size / 6)),
  "run of url(": (size) => "url(".repeat(Math.ceil(size / 4)),
  "run of image-set( with strings": (size) => "image-set('".repeat(Math.ceil(size / 11)),
  "run of @import": (size) => "@import".repeat(Math.ceil(size / 7)),
  "run of backslashes": (size) => "\\".repeat(size),
  "run of character references": (size) => "src=&#".repeat(Math.ceil(size / 6)),
  "blanks before an address": (size) => `<img src="${" ".repeat(size)}http://e/x">`,
  "one long code line": (size) => 'const s = "a\\"b" + /* c */ $x[0x1F] // d '.repeat(Math.ceil(size / 42)),
  "one long diff line": (size) => `@@ -1 +1 @@\n+${"x".repeat(size)}\n-${"y".repeat(size)}`,
  "one long table row": (size) => `| a | b |\n|--|--|\n${"| x \\| y ".repeat(Math.ceil(size / 9))}`,
  "unclosed csv quote": (size) => `a,b\n"${"x,".repeat(Math.ceil(size / 2))}`,
  "fence without closer": (size) => `\`\`\`js\n${"line\n".repeat(Math.ceil(size / 5))}`,
  "trailing line feeds in a fence": (size) => `\`\`\`\nx${"\n".repeat(size)}`,
};
