// How much of one message a bubble draws. An agent may send megabytes in one message, tens of
// thousands of code fences, table rows or list items, a word of a million letters or letters under
// thousands of accents; drawing all of it would hold the window for seconds. A bubble draws its
// blocks in order until one of the bounds below is reached and says that the rest is in the
// inspector. What it draws is cleaned for display only (`displayText`): stacked combining marks
// thinned out, an endless word ended. The cards' copy and inspect actions still see the whole
// block, and the cut line hands the whole text to the inspector. Blocks past the bound are not even
// parsed, nor are the cells of table rows past those a card draws (the rows are counted).
import { parseMarkdownBlocks, type MarkdownBlock } from "../text/markdownBlocks";

/**
 * Characters (UTF-16 code units) of block text one bubble draws: about three screens. WebKit lays
 * out twice as much rich text in 35–70 ms, which with the rest of a new row's drawing held the
 * window for up to about 100 ms.
 */
export const BUBBLE_TEXT_LIMIT = 10_000;
/** Blocks (paragraphs, headings, quotes, lists, cards) one bubble draws. */
export const BUBBLE_BLOCK_LIMIT = 200;
/** Code and table cards one bubble draws. */
export const BUBBLE_CARD_LIMIT = 20;
/** Blocks parsed for a bubble: those it may draw and one more, which tells that it is cut. */
const BUBBLE_PARSED_BLOCKS = BUBBLE_BLOCK_LIMIT + 1;
/** Body rows one table card draws. */
export const TABLE_ROW_LIMIT = 100;
/** Attachments one bubble draws; the rest are counted under them. */
export const BUBBLE_ATTACHMENT_LIMIT = 24;
/** Items one list draws; the rest are counted under it. */
export const LIST_ITEM_LIMIT = 100;
/**
 * Inline markup characters ("*", "`", "[") of one bubble's text: each may open an element, and
 * thousands of small elements cost WebKit more to lay out than the text bound's plain text.
 */
export const BUBBLE_MARKUP_LIMIT = 1_000;
/** Combining marks drawn on one character: what any script's accents need, none of a "zalgo" stack. */
export const MARKS_PER_CHARACTER = 4;
/** Characters drawn of one word (a run without white space); a longer one ends in "…". */
export const WORD_LIMIT = 1_000;

/** The blocks of a message as far as a bubble may draw them. */
export function parseBubbleBlocks(text: string): MarkdownBlock[] {
  return parseMarkdownBlocks(text, BUBBLE_PARSED_BLOCKS, TABLE_ROW_LIMIT);
}

/** The line under a bubble that does not show all of its message. */
export const BUBBLE_CUT_TEXT = "Сообщение показано не полностью — целиком оно открывается в инспекторе.";

/** One block as the bubble draws it: `block` is the parsed one, `shown` the part drawn. */
export interface ShownBlock {
  index: number;
  block: MarkdownBlock;
  shown: MarkdownBlock;
}

const MARK = /\p{M}/u;

/** Whether the UTF-16 code unit is a combining mark (of the Basic Multilingual Plane). */
function isCombiningMark(code: number): boolean {
  return code >= 0x300 && MARK.test(String.fromCharCode(code));
}

const isSpace = (code: number): boolean => code === 32 || code === 10 || code === 9 || code === 13 || code === 0xa0 || code === 0x3000;

/**
 * The text as a bubble draws it: past `MARKS_PER_CHARACTER` combining marks in a row the rest of
 * the run is left out, and a word past `WORD_LIMIT` characters ends there with "…". One pass; the
 * same text when nothing needed changing.
 */
export function displayText(text: string, words = true): string {
  let out = "";
  let from = 0; // start of the stretch not yet copied to `out`
  let marks = 0;
  let word = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (isCombiningMark(code)) {
      marks += 1;
      if (marks > MARKS_PER_CHARACTER) {
        out += text.slice(from, i);
        while (i + 1 < text.length && isCombiningMark(text.charCodeAt(i + 1))) i += 1;
        from = i + 1;
        marks = 0;
      }
      continue;
    }
    marks = 0;
    word = isSpace(code) ? 0 : word + 1;
    if (words && word > WORD_LIMIT) {
      out += `${cutText(text.slice(from, i), i - from)}…`;
      while (i + 1 < text.length && !isSpace(text.charCodeAt(i + 1))) i += 1;
      from = i + 1;
      word = 0;
    }
  }
  return from === 0 ? text : out + text.slice(from);
}

/** The first `length` code units of a text, one fewer when that would split a surrogate pair. */
export function cutText(text: string, length: number): string {
  if (text.length <= length) return text;
  const code = text.charCodeAt(length - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? length - 1 : length);
}

/** Where the `limit`-th inline markup character after the first `limit` would be: the text's length when it has no more. */
function markupEnd(text: string, limit: number): { end: number; markup: number } {
  let markup = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code === 0x2a || code === 0x60 || code === 0x5b) {
      if (markup === limit) return { end: i, markup };
      markup += 1;
    }
  }
  return { end: text.length, markup };
}

/** What is left of a bubble's bounds. */
interface Budget {
  chars: number;
  markup: number;
}

export interface BoundedBlocks {
  shown: ShownBlock[];
  /** True when something of the message is not drawn. */
  cut: boolean;
}

const rowChars = (row: readonly string[]): number => row.reduce((sum, cell) => sum + cell.length, 0);

/** An inline text cut to what is left of the budget's characters and markup. */
function fitInline(text: string, budget: Budget): { text: string; chars: number; markup: number } {
  const cut = cutText(text, budget.chars);
  const { end, markup } = markupEnd(cut, budget.markup);
  const kept = cut.slice(0, end);
  return { text: kept, chars: kept.length, markup };
}

interface Fitted {
  shown: MarkdownBlock;
  chars: number;
  markup: number;
  /** All of the block is drawn, so the next one may follow. */
  whole: boolean;
  /** Its cleaning for display left something out (marks, the end of a word). */
  cleaned: boolean;
}

/** The block's drawn text fitted into the budget and cleaned for display, or null when nothing of it fits. */
function fitBlock(block: MarkdownBlock, budget: Budget): Fitted | null {
  switch (block.type) {
    case "heading":
    case "paragraph":
    case "blockquote": {
      const fitted = fitInline(block.text, budget);
      if (fitted.text === "") return null;
      const text = displayText(fitted.text);
      const whole = fitted.chars === block.text.length;
      return {
        shown: whole && text === block.text ? block : { ...block, text },
        chars: fitted.chars,
        markup: fitted.markup,
        whole,
        cleaned: text !== fitted.text,
      };
    }
    case "code": {
      const cut = cutText(block.code, budget.chars);
      const code = displayText(cut, false);
      return {
        shown: code === block.code ? block : { ...block, code },
        chars: cut.length,
        markup: 0,
        whole: cut.length === block.code.length,
        cleaned: code !== cut,
      };
    }
    case "list": {
      const items: string[] = [];
      const left = { ...budget };
      let whole = true;
      let cleaned = false;
      for (const item of block.items.slice(0, LIST_ITEM_LIMIT)) {
        const fitted = fitInline(item, left);
        if (fitted.text === "" && item !== "") {
          whole = false;
          break;
        }
        const text = displayText(fitted.text);
        cleaned ||= text !== fitted.text;
        items.push(text);
        left.chars -= fitted.chars;
        left.markup -= fitted.markup;
        if (fitted.chars < item.length) {
          whole = false;
          break;
        }
      }
      if (items.length === 0) return null;
      whole &&= items.length === block.items.length;
      const same = items.length === block.items.length && items.every((item, i) => item === block.items[i]);
      return { shown: same ? block : { ...block, items }, chars: budget.chars - left.chars, markup: budget.markup - left.markup, whole, cleaned };
    }
    case "table": {
      // The card itself draws at most TABLE_ROW_LIMIT rows and says so; here only the text budget.
      let cleaned = false;
      const clean = (row: readonly string[]) =>
        row.map((cell) => {
          const text = displayText(cell);
          cleaned ||= text !== cell;
          return text;
        });
      let chars = rowChars(block.headers);
      const rows: string[][] = [];
      for (const row of block.rows.slice(0, TABLE_ROW_LIMIT)) {
        const size = rowChars(row);
        if (chars + size > budget.chars) break;
        rows.push(clean(row));
        chars += size;
      }
      const whole = rows.length === Math.min(block.rows.length, TABLE_ROW_LIMIT);
      const headers = clean(block.headers);
      return { shown: whole && !cleaned ? block : { ...block, headers, rows }, chars, markup: 0, whole, cleaned };
    }
    default: {
      const never: never = block;
      return never;
    }
  }
}

/** The blocks a bubble draws: in order, until one of the bounds (characters, markup, blocks, cards) is reached. */
export function boundBlocks(blocks: readonly MarkdownBlock[]): BoundedBlocks {
  const shown: ShownBlock[] = [];
  const budget: Budget = { chars: BUBBLE_TEXT_LIMIT, markup: BUBBLE_MARKUP_LIMIT };
  let cards = 0;
  let cleaned = false;
  for (let index = 0; index < blocks.length; index += 1) {
    const block = blocks[index] as MarkdownBlock;
    const card = block.type === "code" || block.type === "table";
    if (index === BUBBLE_BLOCK_LIMIT || (card && cards === BUBBLE_CARD_LIMIT)) return { shown, cut: true };
    const fitted = budget.chars > 0 ? fitBlock(block, budget) : null;
    if (fitted === null) return { shown, cut: true };
    shown.push({ index, block, shown: fitted.shown });
    budget.chars -= fitted.chars;
    budget.markup -= fitted.markup;
    if (card) cards += 1;
    cleaned ||= fitted.cleaned;
    if (!fitted.whole) return { shown, cut: true };
  }
  return { shown, cut: cleaned };
}
