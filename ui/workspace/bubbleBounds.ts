// How much of one message a bubble draws. An agent may send megabytes in one message, tens of
// thousands of code fences or table rows; drawing all of it would hold the window for seconds. A
// bubble draws its blocks in order until one of the bounds below is reached and says that the rest
// is in the inspector. The cards' copy and inspect actions still see the whole block, and the cut
// line hands the whole text to the inspector. Blocks past the bound are not even parsed, nor are
// the cells of table rows past those a card draws (the rows are counted).
import { parseMarkdownBlocks, type MarkdownBlock } from "./markdownBlocks";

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

export interface BoundedBlocks {
  shown: ShownBlock[];
  /** True when something of the message is not drawn. */
  cut: boolean;
}

/** The first `length` code units of a text, one fewer when that would split a surrogate pair. */
export function cutText(text: string, length: number): string {
  if (text.length <= length) return text;
  const code = text.charCodeAt(length - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? length - 1 : length);
}

const rowChars = (row: readonly string[]): number => row.reduce((sum, cell) => sum + cell.length, 0);

/** The block's drawn text fitted into `budget` characters, or null when nothing of it fits. */
function fitBlock(block: MarkdownBlock, budget: number): { shown: MarkdownBlock; chars: number; whole: boolean } | null {
  switch (block.type) {
    case "heading":
    case "paragraph":
    case "blockquote": {
      const text = cutText(block.text, budget);
      if (text === "") return null;
      const whole = text.length === block.text.length;
      return { shown: whole ? block : { ...block, text }, chars: text.length, whole };
    }
    case "code": {
      const code = cutText(block.code, budget);
      const whole = code.length === block.code.length;
      return { shown: whole ? block : { ...block, code }, chars: code.length, whole };
    }
    case "list": {
      const items: string[] = [];
      let chars = 0;
      for (const item of block.items) {
        const text = cutText(item, budget - chars);
        if (text === "" && item !== "") break;
        items.push(text);
        chars += text.length;
        if (text.length < item.length) break;
      }
      if (items.length === 0) return null;
      const whole = items.length === block.items.length && chars === rowChars(block.items);
      return { shown: whole ? block : { ...block, items }, chars, whole };
    }
    case "table": {
      // The card itself draws at most TABLE_ROW_LIMIT rows and says so; here only the text budget.
      let chars = rowChars(block.headers);
      const rows: string[][] = [];
      for (const row of block.rows.slice(0, TABLE_ROW_LIMIT)) {
        const size = rowChars(row);
        if (chars + size > budget) break;
        rows.push(row);
        chars += size;
      }
      const whole = rows.length === Math.min(block.rows.length, TABLE_ROW_LIMIT);
      return { shown: whole ? block : { ...block, rows }, chars, whole };
    }
    default: {
      const never: never = block;
      return never;
    }
  }
}

/** The blocks a bubble draws: in order, until one of the bounds (characters, blocks, cards) is reached. */
export function boundBlocks(blocks: readonly MarkdownBlock[]): BoundedBlocks {
  const shown: ShownBlock[] = [];
  let budget = BUBBLE_TEXT_LIMIT;
  let cards = 0;
  for (let index = 0; index < blocks.length; index += 1) {
    const block = blocks[index] as MarkdownBlock;
    const card = block.type === "code" || block.type === "table";
    if (index === BUBBLE_BLOCK_LIMIT || (card && cards === BUBBLE_CARD_LIMIT)) return { shown, cut: true };
    const fitted = budget > 0 ? fitBlock(block, budget) : null;
    if (fitted === null) return { shown, cut: true };
    shown.push({ index, block, shown: fitted.shown });
    budget -= fitted.chars;
    if (card) cards += 1;
    if (!fitted.whole) return { shown, cut: true };
  }
  return { shown, cut: false };
}
