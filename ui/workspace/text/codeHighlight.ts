// Cuts lines of code into coloured tokens. One line at a time, no state across lines: a block
// comment or a string that spans lines is tokenised as code on its later lines.
import { detectCodeLanguage, type CodeLanguage } from "./codeLanguage";
import { isAsciiDigit, isAsciiLetter, normalizeLineEnds } from "./textScan";

export type CodeTokenKind = "plain" | "comment" | "string" | "number" | "keyword" | "type" | "key" | "variable" | "operator";

export interface CodeToken {
  kind: CodeTokenKind;
  text: string;
}

const words = (list: string): ReadonlySet<string> => new Set(list.split(/\s+/).filter((word) => word !== ""));

export const LANGUAGE_KEYWORDS: Readonly<Record<CodeLanguage, ReadonlySet<string>>> = {
  js: words(`async await break case catch class const continue default delete do else export extends false
    finally for from function if import in instanceof let new null of return static super switch this throw
    true try typeof undefined var void while yield`),
  ts: words(`abstract as async await break case catch class const continue declare default delete do else enum
    export extends false finally for from function if implements import in infer instanceof interface is keyof
    let namespace never new null of override private protected public readonly return satisfies static super
    switch this throw true try type typeof undefined unknown var void while yield`),
  rust: words(`as async await break const continue crate dyn else enum extern false fn for if impl in let loop
    match mod move mut pub ref return self Self static struct super trait true type unsafe use where while`),
  python: words(`and as assert async await break class continue def del elif else except False finally for from
    global if import in is lambda None nonlocal not or pass raise return True try while with yield`),
  json: words("true false null"),
  bash: words(`if then else elif fi for in do done while until case esac function local export readonly return
    exit echo set unset cd pwd sudo true false`),
  sql: words(`SELECT FROM WHERE INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE ALTER DROP INDEX VIEW JOIN INNER
    LEFT RIGHT OUTER FULL ON AS AND OR NOT IN IS NULL TRUE FALSE ORDER BY GROUP HAVING LIMIT OFFSET DISTINCT
    UNION ALL CASE WHEN THEN ELSE END PRIMARY KEY FOREIGN REFERENCES EXISTS LIKE BETWEEN ASC DESC COUNT SUM AVG
    MIN MAX WITH`),
  plain: words(""),
};

export const RUST_TYPE_NAMES = words(`bool char str u8 u16 u32 u64 u128 usize i8 i16 i32 i64 i128 isize f32 f64
  String Vec Option Result Box Arc Mutex HashMap Path`);

export const TS_TYPE_NAMES = words("string number boolean bigint symbol object any Promise Record Partial Required Omit Pick Array Map Set");

const LINE_COMMENT: Partial<Record<CodeLanguage, string>> = { js: "//", ts: "//", rust: "//", python: "#", bash: "#", sql: "--" };
const BLOCK_COMMENT = new Set<CodeLanguage>(["js", "ts", "rust", "sql"]);
const OPERATORS = new Set("=<>!+-*/%&|^~?:");

function isWordChar(code: number): boolean {
  return isAsciiLetter(code) || isAsciiDigit(code) || code === 0x5f;
}

function isCapitalised(word: string): boolean {
  return /^[A-Z][A-Za-z0-9_]*$/.test(word);
}

/** Appends a token: drops empty texts and joins neighbours of the same kind. */
export function pushToken(tokens: CodeToken[], kind: CodeTokenKind, text: string): void {
  if (text === "") return;
  const last = tokens[tokens.length - 1];
  if (last !== undefined && last.kind === kind) last.text += text;
  else tokens.push({ kind, text });
}

function opensString(char: string, language: CodeLanguage): boolean {
  if (char === '"') return true;
  if (char === "'") return language !== "json";
  return char === "`" && (language === "js" || language === "ts" || language === "bash");
}

// The index after a string opened at `start`: through the next unescaped same quote, else the line end.
function stringEnd(line: string, start: number): number {
  const quote = line[start];
  for (let i = start + 1; i < line.length; i += 1) {
    if (line[i] === "\\") i += 1;
    else if (line[i] === quote) return i + 1;
  }
  return line.length;
}

function shellVariableEnd(line: string, start: number): number {
  if (line[start + 1] === "{") {
    const close = line.indexOf("}", start + 2);
    return close === -1 ? line.length : close + 1;
  }
  let end = start + 1;
  while (end < line.length && (isWordChar(line.charCodeAt(end)) || "?#@*".includes(line.charAt(end)))) end += 1;
  return end;
}

// Whether the next character after `from`, past blanks and tabs, is a colon.
function colonFollows(line: string, from: number): boolean {
  let at = from;
  while (line[at] === " " || line[at] === "\t") at += 1;
  return line[at] === ":";
}

function wordKind(word: string, language: CodeLanguage): CodeTokenKind {
  if (language === "sql") return LANGUAGE_KEYWORDS.sql.has(word.toUpperCase()) ? "keyword" : "plain";
  if (LANGUAGE_KEYWORDS[language].has(word)) return "keyword";
  if (language === "rust" && (RUST_TYPE_NAMES.has(word) || isCapitalised(word))) return "type";
  if (language === "ts" && (TS_TYPE_NAMES.has(word) || isCapitalised(word))) return "type";
  return "plain";
}

/** Tokens of one line; joined in order they give the line back. An empty line gives none. */
export function highlightLine(line: string, language: CodeLanguage): CodeToken[] {
  const tokens: CodeToken[] = [];
  if (line === "") return tokens;
  if (language === "plain") return [{ kind: "plain", text: line }];
  const lineComment = LINE_COMMENT[language];
  // Neighbours of one kind join, as pushToken joins them; the run is cut from the line once.
  let runKind: CodeTokenKind = "plain";
  let runStart = 0;
  let at = 0;
  while (at < line.length) {
    const char = line.charAt(at);
    const code = line.charCodeAt(at);
    let kind: CodeTokenKind = "plain";
    let end = at + 1;
    if (lineComment !== undefined && line.startsWith(lineComment, at)) {
      kind = "comment";
      end = line.length;
    } else if (BLOCK_COMMENT.has(language) && line.startsWith("/*", at)) {
      const close = line.indexOf("*/", at + 2);
      kind = "comment";
      end = close === -1 ? line.length : close + 2;
    } else if (opensString(char, language)) {
      end = stringEnd(line, at);
      kind = language === "json" && char === '"' && colonFollows(line, end) ? "key" : "string";
    } else if (language === "bash" && char === "$") {
      end = shellVariableEnd(line, at);
      kind = end > at + 1 ? "variable" : "plain";
    } else if (isAsciiDigit(code) && (at === 0 || !(isWordChar(line.charCodeAt(at - 1)) || line[at - 1] === "$"))) {
      kind = "number";
      while (end < line.length && /[0-9a-fA-FxXoObB._]/.test(line.charAt(end))) end += 1;
    } else if (isAsciiLetter(code) || char === "_") {
      while (end < line.length && isWordChar(line.charCodeAt(end))) end += 1;
      kind = wordKind(line.slice(at, end), language);
    } else if (OPERATORS.has(char)) {
      kind = "operator";
    }
    if (kind !== runKind) {
      pushToken(tokens, runKind, line.slice(runStart, at));
      runKind = kind;
      runStart = at;
    }
    at = end;
  }
  pushToken(tokens, runKind, line.slice(runStart));
  return tokens;
}

/** One token list per line of the text; a text that ends with a line break ends with an empty line. */
export function highlightCode(text: string, language?: string, fileName?: string): CodeToken[][] {
  const chosen = detectCodeLanguage(language, fileName);
  return normalizeLineEnds(text)
    .split("\n")
    .map((line) => highlightLine(line, chosen));
}
