// The page's map of host commands (`HostCommands` in hostTypes.ts) against the host's own table
// (src/lib/command_table.cpp): the same names, and for each command the same arguments with the same
// types and the same optionality, and the same kind of answer. The host's rows are read from its
// source, each argument from the ArgReader call that reads it, the answer from the result type of
// the body the row calls (src/lib/command_bodies.h); the page's from the TypeScript checker.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

type Kind = "string" | "number" | "boolean" | "object";
interface Arg {
  kind: Kind;
  optional: boolean;
}
type Commands = Map<string, Record<string, Arg>>;

const source = (path: string) => fileURLToPath(new URL(`../../../${path}`, import.meta.url));

/** What each of ArgReader's readers takes from the payload. */
const READERS: Readonly<Record<string, Arg>> = {
  text: { kind: "string", optional: false },
  text_view: { kind: "string", optional: false },
  u64: { kind: "number", optional: false },
  usize: { kind: "number", optional: false },
  boolean: { kind: "boolean", optional: false },
  optional_text: { kind: "string", optional: true },
  required_struct: { kind: "object", optional: false },
  optional_struct: { kind: "object", optional: true },
};
/** ArgReader's members that read no argument. */
const NOT_READERS = new Set(["reject", "repeated_key", "command"]);

/** The arguments a row's handler text reads, by the ArgReader calls in it. */
function argsRead(handler: string, command: string): Record<string, Arg> {
  const args: Record<string, Arg> = {};
  for (const [, reader, name] of handler.matchAll(/\br\.(\w+)\("([^"]+)"/g)) {
    if (NOT_READERS.has(reader!)) continue;
    const arg = READERS[reader!];
    if (!arg) throw new Error(`${command}: unknown argument reader r.${reader}`);
    args[name!] = arg;
  }
  return args;
}

/**
 * What a command answers, as far as both sides can tell it: nothing, a number, a truth value, a text
 * or null, or a JSON value the body makes (whose record hostRecords.test.ts ties member by member).
 */
type ResultKind = "null" | "number" | "boolean" | "text or null" | "json";

/** The answer of each result type of a command body, as the table's `to_reply` turns it into a reply. */
const BODY_RESULTS: Readonly<Record<string, ResultKind>> = {
  void: "null",
  "std::uint64_t": "number",
  bool: "boolean",
  OptionalText: "text or null",
  JsonText: "json",
  "nlohmann::json": "json",
  "nlohmann::ordered_json": "json",
};

/** The answer kind of each row of the host's table, by the result type of the body its handler calls. */
function hostResults(table: string, bodies: string): Map<string, ResultKind> {
  const bodyResults = new Map<string, ResultKind>();
  for (const [, type, member] of bodies.matchAll(/std::function<Result<([\w:]+)>\([^;]*?\)>\s*(\w+);/g)) {
    const kind = BODY_RESULTS[type!];
    if (!kind) throw new Error(`${member}: a result type the table cannot answer: ${type}`);
    bodyResults.set(member!, kind);
  }
  const results = new Map<string, ResultKind>();
  const rowsText = table.slice(table.indexOf("constexpr CommandRow kCommands[] = {"));
  const rows = [...rowsText.matchAll(/\{"([^"]+)",\s*k(?:Main|Worker|Serial),\s*(\w+)?/g)];
  rows.forEach((row, index) => {
    const name = row[1]!;
    // a named handler is read from its definition, a lambda up to the next row
    const handler = row[2] ? table.slice(table.indexOf(`CommandReply ${row[2]}(`)) : rowsText.slice(row.index, rows[index + 1]?.index);
    const body = /\bb\.(\w+)/.exec(handler)?.[1];
    const kind = body === undefined ? undefined : bodyResults.get(body);
    if (!kind) throw new Error(`${name}: no command body with a result type found`);
    results.set(name, kind);
  });
  return results;
}

function resultKindOf(type: ts.Type): ResultKind {
  const parts = type.isUnion() ? type.types : [type];
  const isNull = (part: ts.Type) => (part.flags & ts.TypeFlags.Null) !== 0;
  if (parts.every(isNull)) return "null";
  if (parts.every((part) => part.flags & ts.TypeFlags.NumberLike)) return "number";
  if (parts.every((part) => part.flags & ts.TypeFlags.BooleanLike)) return "boolean";
  if (parts.some(isNull) && parts.every((part) => isNull(part) || part.flags & ts.TypeFlags.StringLike)) return "text or null";
  return "json";
}

/** The page's answer kind of each command of `HostCommands`. */
function pageResults(file: string): Map<string, ResultKind> {
  const program = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true });
  const checker = program.getTypeChecker();
  const declaration = program
    .getSourceFile(file)!
    .statements.find((s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "HostCommands")!;
  const results = new Map<string, ResultKind>();
  for (const command of checker.getPropertiesOfType(checker.getTypeAtLocation(declaration))) {
    const result = checker.getTypeOfSymbol(command).getProperty("result")!;
    results.set(command.name, resultKindOf(checker.getTypeOfSymbol(result)));
  }
  return results;
}

/** The host's table: each row's name and what its handler reads (a lambda, or a named function). */
function hostTable(text: string): Commands {
  const start = text.indexOf("constexpr CommandRow kCommands[] = {");
  const end = text.indexOf("\n};", start);
  if (start < 0 || end < 0) throw new Error("command_table.cpp: the table kCommands was not found");
  const table = text.slice(start, end);
  const rows = [...table.matchAll(/\{"([^"]+)",\s*k(?:Main|Worker|Serial),/g)];
  const commands: Commands = new Map();
  rows.forEach((row, index) => {
    const name = row[1]!;
    let handler = table.slice(row.index + row[0].length, rows[index + 1]?.index ?? table.length);
    const named = /^\s*(\w+)\s*\}/.exec(handler);
    if (named) {
      const header = `CommandReply ${named[1]}(const CommandBodies& b, const ArgReader& r) {`;
      const at = text.indexOf(header);
      if (at < 0) throw new Error(`${name}: handler ${named[1]} not found`);
      handler = text.slice(at, text.indexOf("\n}\n", at));
    }
    if (commands.has(name)) throw new Error(`${name}: two rows`);
    commands.set(name, argsRead(handler, name));
  });
  return commands;
}

function kindOf(type: ts.Type, where: string): Kind {
  if (type.flags & ts.TypeFlags.StringLike) return "string";
  if (type.flags & ts.TypeFlags.NumberLike) return "number";
  if (type.flags & ts.TypeFlags.BooleanLike) return "boolean";
  if (type.flags & ts.TypeFlags.Object) return "object";
  throw new Error(`${where}: an argument type the host cannot read`);
}

/** The page's map: `HostCommands` of hostTypes.ts, read by the TypeScript checker. */
function pageMap(file: string): Commands {
  const program = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true });
  const checker = program.getTypeChecker();
  const sourceFile = program.getSourceFile(file)!;
  const declaration = sourceFile.statements.find((s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "HostCommands");
  if (!declaration) throw new Error("hostTypes.ts: HostCommands not found");
  const commands: Commands = new Map();
  for (const command of checker.getPropertiesOfType(checker.getTypeAtLocation(declaration))) {
    const argsSymbol = checker.getTypeOfSymbol(command).getProperty("args")!;
    const args: Record<string, Arg> = {};
    for (const arg of checker.getPropertiesOfType(checker.getTypeOfSymbol(argsSymbol))) {
      const where = `${command.name}.${arg.name}`;
      const type = checker.getTypeOfSymbol(arg);
      const parts = type.isUnion() ? type.types : [type];
      const nullable = parts.some((part) => part.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined));
      const kinds = new Set(parts.filter((part) => !(part.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined))).map((part) => kindOf(part, where)));
      if (kinds.size !== 1) throw new Error(`${where}: more than one kind of value`);
      args[arg.name] = { kind: [...kinds][0]!, optional: nullable || (arg.flags & ts.SymbolFlags.Optional) !== 0 };
    }
    commands.set(command.name, args);
  }
  return commands;
}

/** Commands of the host's table that only the host itself runs (window moves, the launcher's flag). */
const HOST_ONLY = ["restore_window_bounds", "save_window_bounds", "toggle_quick_launcher"];
/** The page's commands served beside the table, by the shell's own services (or refused there). */
const SHELL_SERVICES = ["plugin:dialog|open", "plugin:shell|open", "plugin:window|start_dragging"];

const host = hostTable(readFileSync(source("src/lib/command_table.cpp"), "utf8"));
const page = pageMap(source("ui/connection/platform/hostTypes.ts"));
// Read once, outside the tests' time limits: the checker takes a while on a busy machine.
const pageAnswers = pageResults(source("ui/connection/platform/hostTypes.ts"));

describe("the page's host commands and the host's table", () => {
  it("name the same commands, but for the host's own and the shell's services", () => {
    expect([...host.keys()].filter((name) => !page.has(name)).sort()).toEqual(HOST_ONLY);
    expect([...page.keys()].filter((name) => !host.has(name)).sort()).toEqual(SHELL_SERVICES);
    const services = readFileSync(source("src/lib/shell/host_services.cpp"), "utf8");
    for (const name of SHELL_SERVICES.filter((name) => name !== "plugin:shell|open")) expect(services).toContain(`"${name}"`);
  });

  it("give every command the same arguments, types and optionality", () => {
    expect(host.size).toBeGreaterThan(25);
    for (const [name, args] of page) {
      if (host.has(name)) expect({ [name]: args }).toEqual({ [name]: host.get(name) });
    }
  });

  it("give every command the same kind of answer", () => {
    const hostAnswers = hostResults(readFileSync(source("src/lib/command_table.cpp"), "utf8"), readFileSync(source("src/lib/command_bodies.h"), "utf8"));
    expect(hostAnswers.size).toBe(host.size);
    for (const [name, kind] of pageAnswers) {
      if (hostAnswers.has(name)) expect({ [name]: kind }).toEqual({ [name]: hostAnswers.get(name) });
    }
  });

  it("tell a changed answer from the host's source", () => {
    const table = readFileSync(source("src/lib/command_table.cpp"), "utf8");
    const bodies = readFileSync(source("src/lib/command_bodies.h"), "utf8");
    expect(hostResults(table, bodies).get("audio_flush_playback")).toBe("number");
    expect(hostResults(table, bodies).get("update_tray_status")).toBe("null");
    expect(hostResults(table, bodies).get("save_artifact_file")).toBe("text or null");
    expect(hostResults(table, bodies).get("keyring_key_on_disk")).toBe("boolean");
    const changed = bodies.replace("std::function<Result<std::uint64_t>()> audio_flush_playback", "std::function<Result<void>()> audio_flush_playback");
    expect(hostResults(table, changed).get("audio_flush_playback")).toBe("null");
    expect(() =>
      hostResults(table, bodies.replace("Result<OptionalText>(const std::string& service", "Result<std::string>(const std::string& service")),
    ).toThrow("keyring_get: a result type the table cannot answer: std::string");
  });

  it("tell a changed argument from the host's source", () => {
    const text = readFileSync(source("src/lib/command_table.cpp"), "utf8");
    const changed = hostTable(text.replace('r.u64("offset"), r.usize("length")', 'r.text("offset"), r.usize("length")'));
    expect(changed.get("read_file_chunk")?.offset).toEqual({ kind: "string", optional: false });
    expect(hostTable(text).get("update_tray_status")).toEqual({ summary: { kind: "object", optional: false } });
    expect(() => hostTable(text.replace('r.boolean("muted")', 'r.flag("muted")'))).toThrow("audio_set_muted: unknown argument reader r.flag");
  });
});
