import { describe, expect, it } from "vitest";
import { artifactFileName, contentToBase64, defaultInspectorTab } from "../../../ui/workspace/inspector/artifactSaving";
import { highlightCode, highlightLine, type CodeToken } from "../../../ui/workspace/text/codeHighlight";
import { detectCodeLanguage, type CodeLanguage } from "../../../ui/workspace/text/codeLanguage";
import type { AgentTask } from "../../../ui/state/agents/controllerTables";
import type { InspectorArtifact, SessionFile } from "../../../ui/workspace/inspector/inspectorRecords";
import { classifySessionFile, filterSessionFiles, filterTasks } from "../../../ui/workspace/chrome/sessionFilters";
import { formatFileSize, formatUptime, shortHash } from "../../../ui/kit/labels";
import { parseDelimited, parseTableText } from "../../../ui/workspace/text/tableText";
import { parseUnifiedDiff } from "../../../ui/workspace/text/unifiedDiff";

// Tokens written compactly as [kind, text] pairs.
const pairs = (tokens: CodeToken[]): [string, string][] => tokens.map((token) => [token.kind, token.text]);

describe("detectCodeLanguage", () => {
  it.each<[string | undefined, string | undefined, CodeLanguage]>([
    [" Python3 ", undefined, "python"],
    [undefined, "src/App.TSX?raw", "ts"],
    ["c++", "main.cpp", "plain"],
    [undefined, "dir.old/file", "plain"],
    [undefined, "name.", "plain"],
    ["unknown", "x.rs#frag", "rust"],
    ["SQLite", "x.py", "sql"],
    [undefined, undefined, "plain"],
  ])("%j with %j gives %s", (language, fileName, expected) => {
    expect(detectCodeLanguage(language, fileName)).toBe(expected);
  });
});

describe("highlightLine", () => {
  it.each<[CodeLanguage, string, [string, string][]]>([
    [
      "ts",
      "const x: Promise<string> = f(0x1F); // c",
      [
        ["keyword", "const"],
        ["plain", " x"],
        ["operator", ":"],
        ["plain", " "],
        ["type", "Promise"],
        ["operator", "<"],
        ["type", "string"],
        ["operator", ">"],
        ["plain", " "],
        ["operator", "="],
        ["plain", " f("],
        ["number", "0x1F"],
        ["plain", "); "],
        ["comment", "// c"],
      ],
    ],
    [
      "js",
      'say("a\\"b") + 1',
      [
        ["plain", "say("],
        ["string", '"a\\"b"'],
        ["plain", ") "],
        ["operator", "+"],
        ["plain", " "],
        ["number", "1"],
      ],
    ],
    [
      "json",
      '{"k" : "v", "s", -1.5e3, true}',
      [
        ["plain", "{"],
        ["key", '"k"'],
        ["plain", " "],
        ["operator", ":"],
        ["plain", " "],
        ["string", '"v"'],
        ["plain", ", "],
        ["string", '"s"'],
        ["plain", ", "],
        ["operator", "-"],
        ["number", "1.5e3"],
        ["plain", ", "],
        ["keyword", "true"],
        ["plain", "}"],
      ],
    ],
    [
      "bash",
      "echo $1 ${PATH} $ done # c",
      [
        ["keyword", "echo"],
        ["plain", " "],
        ["variable", "$1"],
        ["plain", " "],
        ["variable", "${PATH}"],
        ["plain", " $ "],
        ["keyword", "done"],
        ["plain", " "],
        ["comment", "# c"],
      ],
    ],
    [
      "bash",
      'echo "$HOME"',
      [
        ["keyword", "echo"],
        ["plain", " "],
        ["string", '"$HOME"'],
      ],
    ],
    [
      "sql",
      "select count(*) from t -- x",
      [
        ["keyword", "select"],
        ["plain", " "],
        ["keyword", "count"],
        ["plain", "("],
        ["operator", "*"],
        ["plain", ") "],
        ["keyword", "from"],
        ["plain", " t "],
        ["comment", "-- x"],
      ],
    ],
    [
      "sql",
      "where a = 'b'",
      [
        ["keyword", "where"],
        ["plain", " a "],
        ["operator", "="],
        ["plain", " "],
        ["string", "'b'"],
      ],
    ],
    [
      "rust",
      "fn f<'a>(x: &'a u8) -> Option<Self>",
      [
        ["keyword", "fn"],
        ["plain", " f"],
        ["operator", "<"],
        ["string", "'a>(x: &'"],
        ["plain", "a "],
        ["type", "u8"],
        ["plain", ") "],
        ["operator", "->"],
        ["plain", " "],
        ["type", "Option"],
        ["operator", "<"],
        ["keyword", "Self"],
        ["operator", ">"],
      ],
    ],
    ["rust", "None", [["type", "None"]]],
    [
      "python",
      "s = '''doc'''",
      [
        ["plain", "s "],
        ["operator", "="],
        ["plain", " "],
        ["string", "'''doc'''"],
      ],
    ],
    [
      "python",
      "a#b",
      [
        ["plain", "a"],
        ["comment", "#b"],
      ],
    ],
    [
      "js",
      "a /* b */ c /* d",
      [
        ["plain", "a "],
        ["comment", "/* b */"],
        ["plain", " c "],
        ["comment", "/* d"],
      ],
    ],
    [
      "js",
      "$1 x => y",
      [
        ["plain", "$1 x "],
        ["operator", "=>"],
        ["plain", " y"],
      ],
    ],
    [
      "js",
      "/a+/g",
      [
        ["operator", "/"],
        ["plain", "a"],
        ["operator", "+/"],
        ["plain", "g"],
      ],
    ],
    ["plain", "any thing", [["plain", "any thing"]]],
    ["ts", "", []],
  ])("%s: %j", (language, line, expected) => {
    expect(pairs(highlightLine(line, language))).toEqual(expected);
  });

  it("highlightCode splits at LF after CR LF, keeps a lone CR and ends with an empty line after a final break", () => {
    const lines = highlightCode("a\r\nb\rc\n", "py");
    expect(lines).toHaveLength(3);
    expect(lines[1]).toEqual([{ kind: "plain", text: "b\rc" }]);
    expect(lines[2]).toEqual([]);
  });
});

describe("parseUnifiedDiff", () => {
  it("numbers the rows of a one-file diff", () => {
    const diff = parseUnifiedDiff(
      [
        "diff --git a/src/x.ts b/src/x.ts",
        "index 1..2",
        "--- a/src/x.ts",
        "+++ b/src/x.ts",
        "@@ -10,3 +10,4 @@ fn",
        " ctx",
        "-old",
        "+new",
        "+new2",
        "\\ No newline at end of file",
        "",
      ].join("\n"),
    );
    expect(diff.lines.map((line) => [line.kind, line.oldLineNum, line.newLineNum])).toEqual([
      ["file-header", null, null],
      ["file-header", null, null],
      ["file-header", null, null],
      ["file-header", null, null],
      ["hunk", null, null],
      ["context", 10, 10],
      ["del", 11, null],
      ["add", null, 11],
      ["add", null, 12],
      ["meta", null, null],
      ["context", 12, 13],
    ]);
    expect([diff.additions, diff.deletions, diff.hunks, diff.files]).toEqual([2, 1, 1, ["src/x.ts"]]);
  });

  it("leaves rows unnumbered without a hunk header and reads no combined header as one", () => {
    const diff = parseUnifiedDiff("@@@ -1,2 -1,2 +1,3 @@@\n+a\n-b\n c");
    expect(diff.lines.map((line) => [line.kind, line.oldLineNum, line.newLineNum])).toEqual([
      ["context", null, null],
      ["add", null, null],
      ["del", null, null],
      ["context", null, null],
    ]);
    expect(diff.hunks).toBe(0);
  });

  it("takes header look-alikes as headers and lists /dev/null nowhere", () => {
    const diff = parseUnifiedDiff("--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1,2 @@\n+++ plus\n--- minus\n+ok");
    expect(diff.lines.map((line) => line.kind)).toEqual(["file-header", "file-header", "hunk", "file-header", "file-header", "add"]);
    expect(diff.files).toEqual(["new.txt", "plus"]);
    expect([diff.additions, diff.deletions]).toEqual([1, 0]);
  });
});

describe("parseTableText", () => {
  it("reads a pipe table with its alignments, filled and cut rows and an escaped pipe", () => {
    expect(parseTableText("| a | b |\n|:--|--:|\n| 1 |\n| x \\| y | 2 | 3 |\nplain")).toEqual({
      headers: ["a", "b"],
      alignments: ["left", "right"],
      rows: [
        ["1", ""],
        ["x | y", "2"],
        ["plain", ""],
      ],
      format: "markdown",
    });
  });

  it("reads semicolon text, dropping empty and all-empty rows", () => {
    expect(parseTableText("name;age\r\nSmith;42\n\n;;\nx")).toEqual({
      headers: ["name", "age"],
      rows: [
        ["Smith", "42"],
        ["x", ""],
      ],
      alignments: ["left", "left"],
      format: "csv",
    });
  });

  it.each([
    ["one line without a delimiter", "alone", { headers: ["alone"], rows: [], alignments: ["left"], format: "csv" }],
    ["the empty text", "", { headers: [], rows: [], alignments: [], format: "csv" }],
    ["tabs win over commas", "a\tb,c\n1\t2", { headers: ["a", "b,c"], rows: [["1", "2"]], alignments: ["left", "left"], format: "csv" }],
  ])("%s", (_name, text, table) => expect(parseTableText(text)).toEqual(table));

  it("keeps quoted delimiters and line breaks, unescapes doubled quotes and trims quoted edges", () => {
    expect(parseDelimited('"a, b",x"y"z," say ""hi"" "\n"multi\nline",2\n"open', ",")).toEqual([["a, b", "xyz", 'say "hi"'], ["multi\nline", "2"], ["open"]]);
  });
});

describe("saving", () => {
  const artifact = (fields: Partial<InspectorArtifact>): InspectorArtifact => ({ id: "a", kind: "code", title: "", content: "", createdAt: 0, ...fields });

  it.each<[Partial<InspectorArtifact>, string]>([
    [{ title: "Фрагмент кода", language: "TypeScript" }, "Фрагмент кода.ts"],
    [{ kind: "table", title: "Таблица: a/b" }, "Таблица_ a_b.csv"],
    [{ title: "x", filePath: "C:\\a\\b.rs " }, "b.rs"],
    [{ title: "x", filePath: "dir/" }, "x.txt"],
    [{ kind: "html", title: "  " }, "artifact.html"],
    [{ kind: "markdown", title: "notes.markdown" }, "notes.markdown"],
    [{ title: "report", language: "c++" }, "report.c"],
    [{ title: "run", language: "Shell" }, "run.sh"],
    [{ title: "x", language: "+++" }, "x.txt"],
    [{ kind: "diff", title: 'a:*?"<>|b', language: "ts" }, "a_b.diff"],
  ])("%j is saved as %s", (fields, name) => expect(artifactFileName(artifact(fields))).toBe(name));

  it.each([
    ["data:image/png;base64,iVBO Rw0K\nGgo=", "iVBORw0KGgo="],
    ["hé", "aMOp"],
    ["", ""],
    ["data:text/plain;charset=utf-8;base64,QQ==", "ZGF0YTp0ZXh0L3BsYWluO2NoYXJzZXQ9dXRmLTg7YmFzZTY0LFFRPT0="],
    ["blob:x", "YmxvYjp4"],
  ])("contentToBase64(%j)", (content, base64) => expect(contentToBase64(content)).toBe(base64));

  it("opens text kinds on the code tab and the rest on the preview", () => {
    expect(
      ["code", "diff", "table", "html", "svg", "markdown", "image", "pdf", "odd"].map((kind) =>
        defaultInspectorTab(artifact({ kind: kind as InspectorArtifact["kind"] })),
      ),
    ).toEqual(["code", "code", "code", "preview", "preview", "preview", "preview", "preview", "code"]);
    expect(defaultInspectorTab()).toBe("code");
  });
});

describe("labels", () => {
  it.each([
    [0, "0 Б"],
    [1023.4, "1023 Б"],
    [1023.5, "1024 Б"],
    [1024, "1.0 КБ"],
    [1280, "1.3 КБ"],
    [1048575, "1024.0 КБ"],
    [1048576, "1.0 МБ"],
    [5 * 1024 ** 3, "5.00 ГБ"],
    [-1, "0 Б"],
    [Number.NaN, "0 Б"],
    [Infinity, "0 Б"],
    [1.15 * 1024, "1.2 КБ"],
    [1.05 * 1024 ** 2, "1.1 МБ"],
  ])("formatFileSize(%d) is %s", (size, label) => expect(formatFileSize(size)).toBe(label));

  it.each([
    [59.9, "59с"],
    [60, "1м 0с"],
    [3600, "1ч 0м"],
    [86399, "23ч 59м"],
    [90061, "1д 1ч"],
    [undefined, "—"],
    [-1, "—"],
    [Number.NaN, "—"],
    [Number.MAX_SAFE_INTEGER, "104249991374д 7ч"],
    [Number.MAX_SAFE_INTEGER + 2, "—"],
    [1e308, "—"],
  ])("formatUptime(%s) is %s", (seconds, label) => expect(formatUptime(seconds)).toBe(label));

  it.each([
    ["0123456789abcdef", "0123456789abcdef"],
    ["0123456789abcdefg", "01234567…bcdefg"],
    ["   ", "—"],
    [undefined, "—"],
    [" ab ", "ab"],
  ])("shortHash(%j) is %s", (digest, label) => expect(shortHash(digest)).toBe(label));
});

describe("session files and tasks", () => {
  const file = (name: string, mime = "", sha256?: string): SessionFile => ({
    id: name,
    name,
    mime,
    sizeBytes: 1,
    direction: "in",
    createdAt: 0,
    ...(sha256 === undefined ? {} : { sha256 }),
  });

  it.each<[SessionFile, string]>([
    [file("photo.bin", "Image/PNG"), "image"],
    [file("SHOT.HEIC"), "image"],
    [file("main.RS"), "code"],
    [file("data.bin", "application/json"), "code"],
    [file("Dockerfile.dockerfile"), "code"],
    [file("report.pdf", "application/pdf"), "document"],
    [file("noext"), "document"],
  ])("classifySessionFile(%j) is %s", (entry, kind) => expect(classifySessionFile(entry)).toBe(kind));

  it("filters files by class and by a query over name, type and digest, lower-cased the Russian way", () => {
    const files = [file("Отчёт.PDF", "application/pdf", "ABCDEF"), file("a.png", "image/png"), file("b.ts", "text/plain")];
    expect(filterSessionFiles(files, "all", "  ОТЧЁТ ").map((entry) => entry.name)).toEqual(["Отчёт.PDF"]);
    expect(filterSessionFiles(files, "all", "abcdef").map((entry) => entry.name)).toEqual(["Отчёт.PDF"]);
    expect(filterSessionFiles(files, "code").map((entry) => entry.name)).toEqual(["b.ts"]);
    expect(filterSessionFiles(files, "image", "png").map((entry) => entry.name)).toEqual(["a.png"]);
    expect(filterSessionFiles(files, "document", "png")).toEqual([]);
  });

  it("filters tasks by status, kind and a query over name, summary, schedule and pid", () => {
    const tasks: AgentTask[] = [
      { id: "1", name: "Build", kind: "process", status: "running", pid: 4242 },
      { id: "2", name: "Backup", kind: "cron", status: "paused", schedule: "0 3 * * *", summary: "Ночная копия" },
    ];
    const names = (list: AgentTask[]): string[] => list.map((task) => task.name);
    expect(names(filterTasks(tasks))).toEqual(["Build", "Backup"]);
    expect(names(filterTasks(tasks, "paused"))).toEqual(["Backup"]);
    expect(names(filterTasks(tasks, "all", "process"))).toEqual(["Build"]);
    expect(names(filterTasks(tasks, "all", "all", "4242"))).toEqual(["Build"]);
    expect(names(filterTasks(tasks, "all", "all", " НОЧНАЯ "))).toEqual(["Backup"]);
    expect(names(filterTasks(tasks, "all", "all", "0 3 *"))).toEqual(["Backup"]);
  });
});
