// Which highlighting language a code artifact gets: from its language name, else its file name's
// extension. The content is never sniffed.

export type CodeLanguage = "js" | "ts" | "rust" | "python" | "json" | "bash" | "sql" | "plain";

const lookup = (groups: Record<Exclude<CodeLanguage, "plain">, string[]>): ReadonlyMap<string, CodeLanguage> =>
  new Map(Object.entries(groups).flatMap(([language, keys]) => keys.map((key) => [key, language as CodeLanguage])));

export const LANGUAGE_ALIASES = lookup({
  js: ["js", "javascript", "jsx", "mjs", "cjs"],
  ts: ["ts", "typescript", "tsx", "mts", "cts"],
  rust: ["rs", "rust"],
  python: ["py", "python", "python3"],
  json: ["json", "jsonc"],
  bash: ["sh", "bash", "shell", "zsh"],
  sql: ["sql", "sqlite", "postgres", "postgresql", "mysql"],
});

export const EXTENSION_LANGUAGES = lookup({
  js: ["js", "jsx", "mjs", "cjs"],
  ts: ["ts", "tsx", "mts", "cts"],
  rust: ["rs"],
  python: ["py"],
  json: ["json"],
  bash: ["sh", "bash", "zsh"],
  sql: ["sql"],
});

export function detectCodeLanguage(language?: string, fileName?: string): CodeLanguage {
  if (language !== undefined) {
    const hit = LANGUAGE_ALIASES.get(language.trim().toLowerCase());
    if (hit !== undefined) return hit;
  }
  if (fileName !== undefined) {
    const cut = fileName.search(/[?#]/);
    const name = cut === -1 ? fileName : fileName.slice(0, cut);
    const dot = name.lastIndexOf(".");
    if (dot !== -1 && dot < name.length - 1) {
      const hit = EXTENSION_LANGUAGES.get(name.slice(dot + 1).toLowerCase());
      if (hit !== undefined) return hit;
    }
  }
  return "plain";
}
