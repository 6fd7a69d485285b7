// What a hostile paired agent sends to freeze the chat, one message each, in the order they are sent
// into one conversation: a 5 MB message, 200 KB of code fences (about 25,000 code cards), a 300 KB
// table, 1.1 MB of unclosed links, and a 10-character message once those have collected. Shared by
// the real-program test and the message stream benchmark, with the page's blocked-interval meter.

/** About `chars` characters of ordinary prose with inline markup, in paragraphs of five lines. */
function prose(chars: number): string {
  const lines: string[] = [];
  let size = 0;
  for (let i = 0; size < chars; i += 1) {
    const line = `Line ${i}: an ordinary answer with **bold** words, \`code\` and a [link](https://example.org/${i}).`;
    lines.push(i % 5 === 4 ? `${line}\n` : line);
    size += line.length + 1;
  }
  return lines.join("\n");
}

export const HOSTILE_INPUTS: readonly { name: string; text: () => string }[] = [
  { name: "one 5 MB message", text: () => prose(5 * 1024 * 1024) },
  { name: "200 KB of code fences", text: () => "```\n```\n".repeat(25_600) },
  { name: "300 KB table", text: () => `| a | b |\n|--|--|\n${"| 1 | 2 |\n".repeat(30_700)}` },
  { name: "1.1 MB of unclosed [a](http://", text: () => "[a](http://".repeat(100_000) },
  { name: "10 characters after them", text: () => "0123456789" },
];

/**
 * Run in the page: a zero-delay timer loop that notes the largest gap between two of its ticks, the
 * longest interval the page was blocked, and the wall-clock time (`Date.now()`) of the first tick
 * that finds a watched element in the page. Read and reset through `window.__orvBlocked`:
 * `reset(rowId)` starts a new measurement watching that message row, `watch(selector)` one watching
 * the first element the selector finds.
 */
export function installHeartbeat(): void {
  let last = performance.now();
  let longest = 0;
  let watched: string | null = null;
  let shownAt: number | null = null;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (watched !== null && shownAt === null && document.querySelector(watched) !== null) shownAt = Date.now();
    setTimeout(tick, 0);
  };
  tick();
  const watch = (selector: string) => {
    longest = 0;
    last = performance.now();
    watched = selector;
    shownAt = null;
  };
  (window as unknown as Record<string, unknown>).__orvBlocked = {
    reset: (rowId: string) => watch(`[data-message-id="${CSS.escape(rowId)}"]`),
    watch,
    longest: () => Math.max(longest, performance.now() - last),
    shownAt: () => shownAt,
  };
}
