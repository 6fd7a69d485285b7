// The records the host answers and the events it sends, member by member against the page's types
// (hostTypes.ts): each of a record's writers puts in every member the page requires and none it does
// not name (with the keys of the helpers it calls), each written value is of the page's kind, each
// event name is one of the host's list (src/lib/page_event_names.h) with the payload its emitter
// sends, and each command the host answers with JSON names the record it answers. A renamed, added,
// dropped or retyped member on either side, a record answered as something else, or an event
// renamed or sent with another payload fails here.
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const source = (path: string) => fileURLToPath(new URL(`../../../${path}`, import.meta.url));
const read = (path: string) => readFileSync(source(path), "utf8");

/** A host function that writes (part of) a record: its file and the start of its definition. */
type Writer = readonly [file: string, definition: string];

/** The host's writers of each record the page reads, by the page's name of the record. */
const RECORD_WRITERS: Readonly<Record<string, readonly Writer[]>> = {
  // the chunk is answered by the text writer; the JSON one serves the stream's own checks
  FileChunk: [
    ["src/fs_stream/file_chunks.cpp", "nlohmann::json to_json(FileChunk chunk)"],
    ["src/fs_stream/file_chunks.cpp", "Result<std::string> read_chunk_answer("],
  ],
  FileHash: [["src/fs_stream/file_chunks.cpp", "nlohmann::json to_json(FileHash hash)"]],
  FolderListing: [["src/fs_stream/folder_listing.cpp", "nlohmann::json to_json(const FolderListing& listing)"]],
  FolderFile: [["src/fs_stream/folder_listing.cpp", "nlohmann::json to_json(const FolderFile& file)"]],
  ScreenshotRecord: [
    ["src/screenshot/capture.cpp", "Result<nlohmann::json> capture_screen("],
    ["src/screenshot/capture.cpp", "nlohmann::json screenshot_answer("],
  ],
  LocalAgentDetection: [["src/local_daruva/local_agent.cpp", "nlohmann::json build_detection("]],
  LocalAgentTicket: [
    ["src/local_daruva/connect_link.cpp", "std::optional<nlohmann::json> ticket_from("],
    ["src/local_daruva/connect_link.cpp", "nlohmann::json parse_connect_link("],
    ["src/local_daruva/local_agent.cpp", "nlohmann::json ticket_failure("],
  ],
  AudioDeviceList: [["src/audio_bridge/audio_commands.cpp", "ordered_json to_json(const audio::AudioDeviceList& list)"]],
  AudioDeviceInfo: [["src/audio_bridge/audio_commands.cpp", "ordered_json device_json("]],
  LoopbackTestResult: [["audio/engine/records.cpp", "nlohmann::json to_json(const LoopbackTestResult& result)"]],
  AudioFrameEvent: [["audio/engine/records.cpp", "std::string to_json_text(const AudioFrameEvent& event)"]],
  PageRestartedEvent: [["src/lib/page_recovery.cpp", "std::string page_restart_payload(PageEnd end)"]],
  AudioRenderedEvent: [["audio/engine/records.cpp", "std::string to_json_text(const AudioRenderedEvent& event)"]],
};

/** Members the page's type names that no host writer puts in (the page reads them as absent). */
const PAGE_ONLY: Readonly<Record<string, readonly string[]>> = {
  ScreenshotRecord: ["cancelled"],
  LoopbackTestResult: ["error"],
};

/** The record each command the host answers with JSON answers; null where its caller checks the value itself. */
const JSON_ANSWERS: Readonly<Record<string, string | null>> = {
  read_file_chunk: "FileChunk",
  hash_file_sha256: "FileHash",
  list_folder_files: "FolderListing",
  capture_screenshot: "ScreenshotRecord",
  detect_local_daruva: "LocalAgentDetection",
  issue_local_daruva_ticket: "LocalAgentTicket",
  audio_list_devices: "AudioDeviceList",
  audio_loopback_test: "LoopbackTestResult",
  "plugin:updater|check": null,
};

/** The text of a host function, from its definition to the brace that closes it at the line's start. */
function functionText(text: string, [file, definition]: Writer): string {
  const at = text.indexOf(definition);
  if (at < 0) throw new Error(`${file}: ${definition} not found`);
  const lineEnd = text.indexOf("\n", at);
  // a definition on one line ends there
  if (text.slice(at, lineEnd).trimEnd().endsWith("}")) return text.slice(at, lineEnd);
  return text.slice(at, text.indexOf("\n}\n", at));
}

/** The host's headers, where the writers' fields and helpers are declared. */
const HEADERS: readonly string[] = ["src", "audio", "common"].flatMap((folder) =>
  (readdirSync(source(folder), { recursive: true }) as string[]).filter((path) => path.endsWith(".h")).map((path) => read(`${folder}/${path}`)),
);

/** What a C++ type is as JSON: "text", "boolean", "number", the record's name, or "unknown". */
function cppKind(type: string): string {
  const bare = type
    .replace(/\b(const|inline|static|constexpr)\s+/g, "")
    .replace(/[&*\s]+$/, "")
    .trim();
  const wrapped = /^(?:std::)?optional<(.+)>$/.exec(bare) ?? /^Result<(.+)>$/.exec(bare);
  if (wrapped) return cppKind(wrapped[1]!);
  if (bare === "bool") return "boolean";
  if (/^(?:std::)?(?:string|string_view)$/.test(bare)) return "text";
  if (/^(?:std::)?(?:u?int(?:8|16|32|64)_t|size_t|int|unsigned|long|double|float|short)$/.test(bare)) return "number";
  return /^(?:\w+::)*(\w+)$/.exec(bare)?.[1] ?? "unknown";
}

/** The one kind a field, variable or function of this name is declared with (in `local`, else the headers), else "unknown". */
function declaredKind(name: string, local = ""): string {
  const declaration = new RegExp(String.raw`(?:^|[;{(,]\s*)((?:const\s+)?[\w:]+(?:<[^;()]*>)?)[&*\s]+${name}\s*(?:\{[^;]*\}|=[^;]*|\(|;|,|\))`, "gm");
  for (const text of [local, ...HEADERS]) {
    const types = [...text.matchAll(declaration)].map(([, type]) => type!).filter((type) => !["return", "auto", "const"].includes(type));
    const kinds = new Set(types.map(cppKind).filter((kind) => ["text", "number", "boolean"].includes(kind) || kind in RECORD_WRITERS));
    if (kinds.size > 1) return "unknown";
    if (kinds.size === 1) return [...kinds][0]!;
  }
  return "unknown";
}

/** What an expression a writer assigns to a key is as JSON, as far as its form tells. */
function expressionKind(expression: string, body: string): string {
  const value = expression
    .trim()
    .replace(/^(?:std::move|optional_json)\((.*)\)$/s, "$1")
    .trim();
  if (/^"/.test(value) || /^(?:std::to_string|encode_base64|\w+_text)\(/.test(value) || /\.(?:string|dump)\(\)$/.test(value)) return "text";
  if (/^(?:true|false)$/.test(value) || value.startsWith("!")) return "boolean";
  if (/^-?\d/.test(value) || /^static_cast<(?:double|float|int|std::u?int\d+_t|std::size_t)>\(/.test(value)) return "number";
  const member = /(?:^|[.>])(\w+)(?:\(\))?$/.exec(value);
  if (member && /^[\w.()>-]+$/.test(value)) return declaredKind(member[1]!, /^\w+$/.test(value) ? body : "");
  return "unknown";
}

/** Each JSON key a writer puts in, with what its value is: `j["key"] =`, `{"key", value}` and keys in written JSON text. */
function keysWritten(body: string): Map<string, string> {
  const keys = new Map<string, string>();
  for (const [, key, value] of body.matchAll(/\["(\w+)"\]\s*=\s*([^;]+);/g)) keys.set(key!, expressionKind(value!, body));
  for (const [, key, value] of body.matchAll(/\{"(\w+)",\s*((?:[^{}]|\{[^{}]*\})+?)\}(?=\s*[,}])/g)) keys.set(key!, expressionKind(value!, body));
  // written JSON text: a quote right after the colon opens a text; else the rest of the line tells
  for (const [, key, rest] of body.matchAll(/(?:\\"|")(\w+)(?:\\"|"):(?=([^\n]*))/g)) {
    if (keys.has(key!)) continue;
    let kind = "unknown";
    if (/^(?:\\"|"(?!\s*\+))/.test(rest!)) kind = "text";
    else if (/\b(?:true|false)\b/.test(rest!)) kind = "boolean";
    else if (/\b(?:std::to_string|json_float)\(/.test(rest!)) kind = "number";
    keys.set(key!, kind);
  }
  return keys;
}

/** Every writer's definition: a writer that calls another record's writer does not take its keys. */
const ALL_WRITERS = new Set(Object.values(RECORD_WRITERS).flatMap((writers) => writers.map(([, definition]) => definition)));

/** The definitions of the functions of `text` that `body` calls, other records' writers left out. */
function helpersCalled(text: string, body: string): string[] {
  const helpers: string[] = [];
  for (const [, name] of body.matchAll(/\b(\w+)\(/g)) {
    const definition = new RegExp(String.raw`^[\w:<>, ]+[ &*]${name}\(`, "m").exec(text)?.[0];
    if (definition && !ALL_WRITERS.has(definition) && !helpers.includes(definition) && !body.startsWith(definition)) helpers.push(definition);
  }
  return helpers;
}

/** The keys one writer puts in, its own and those of the helpers of its file it calls, at any depth. */
function writerKeys([file, definition]: Writer, files: (path: string) => string = read): Map<string, string> {
  const text = files(file);
  const keys = new Map<string, string>();
  const seen = new Set<string>();
  const visit = (start: string) => {
    if (seen.has(start)) return;
    seen.add(start);
    const body = functionText(text, [file, start]);
    for (const [key, kind] of keysWritten(body)) if (keys.get(key) === undefined || keys.get(key) === "unknown") keys.set(key, kind);
    for (const helper of helpersCalled(text, body)) visit(helper);
  };
  visit(definition);
  return keys;
}

/** The members the host writes for a record, over all its writers. */
function hostMembers(record: string, files: (path: string) => string = read): string[] {
  const writers = RECORD_WRITERS[record];
  if (!writers) throw new Error(`${record}: no host writer named`);
  const keys = new Set<string>();
  for (const writer of writers) for (const key of writerKeys(writer, files).keys()) keys.add(key);
  return [...keys].sort();
}

/** The page's side, read by the TypeScript checker from hostTypes.ts. */
function pageTypes(file: string) {
  const program = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true });
  const checker = program.getTypeChecker();
  const sourceFile = program.getSourceFile(file)!;
  const interfaceNamed = (name: string) => {
    const declaration = sourceFile.statements.find((s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === name);
    if (!declaration) throw new Error(`hostTypes.ts: ${name} not found`);
    return checker.getTypeAtLocation(declaration);
  };
  /** What a type is, as far as the host's JSON goes: a named record, "text", "boolean", "number", "null" or "unknown"; null left out. */
  const describe = (type: ts.Type): string => {
    if (type.flags & ts.TypeFlags.Unknown) return "unknown";
    const parts = type.isUnion() ? type.types : [type];
    const named = parts
      .filter((part) => !(part.flags & ts.TypeFlags.Undefined))
      .filter((part) => parts.length === 1 || !(part.flags & ts.TypeFlags.Null))
      .map((part) => {
        if (part.flags & ts.TypeFlags.Null) return "null";
        if (part.flags & ts.TypeFlags.StringLike) return "text";
        if (part.flags & ts.TypeFlags.NumberLike) return "number";
        if (part.flags & ts.TypeFlags.BooleanLike) return "boolean";
        return part.aliasSymbol?.name ?? part.getSymbol()?.name ?? checker.typeToString(part);
      });
    return [...new Set(named)].join(" | ");
  };
  const entriesOf = (name: string) =>
    new Map(checker.getPropertiesOfType(interfaceNamed(name)).map((symbol) => [symbol.name, checker.getTypeOfSymbol(symbol)] as const));
  return {
    members: (name: string) => [...entriesOf(name).keys()].sort(),
    /** Each member's kind (its null left out), and whether the page requires it. */
    memberKinds: (name: string) =>
      new Map(
        checker
          .getPropertiesOfType(interfaceNamed(name))
          .map((symbol) => [symbol.name, { kind: describe(checker.getTypeOfSymbol(symbol)), required: !(symbol.flags & ts.SymbolFlags.Optional) }] as const),
      ),
    commandResult: (command: string) => {
      const entry = entriesOf("HostCommands").get(command);
      return entry ? describe(checker.getTypeOfSymbol(entry.getProperty("result")!)) : undefined;
    },
    events: () => new Map([...entriesOf("HostEvents")].map(([name, type]) => [name, describe(type)])),
  };
}

/** The answer kind of each command of the host's table, as the command table's test reads it. */
function hostJsonCommands(): string[] {
  const bodies = read("src/lib/command_bodies.h");
  const table = read("src/lib/command_table.cpp");
  const jsonBodies = new Set<string>();
  for (const [, type, member] of bodies.matchAll(/std::function<Result<([\w:]+)>\([^;]*?\)>\s*(\w+);/g)) {
    if (type === "JsonText" || type!.startsWith("nlohmann::")) jsonBodies.add(member!);
  }
  const rows = table.slice(table.indexOf("constexpr CommandRow kCommands[] = {"));
  return [...rows.matchAll(/\{"([^"]+)",\s*k(?:Main|Worker|Serial),[^}]*?\bb\.(\w+)/g)].filter(([, , body]) => jsonBodies.has(body!)).map(([, name]) => name!);
}

/** The host's events, from its one list of them. */
function hostEvents(text = read("src/lib/page_event_names.h")): string[] {
  return [...text.matchAll(/inline constexpr std::string_view k\w+Event = "([^"]+)";/g)].map(([, name]) => name!).sort();
}

/** The files whose code emits the host's events to the page. */
const EMITTERS = ["src/lib/host_handlers.cpp", "src/audio_bridge/audio_event_sinks.cpp", "src/lib/shell/desktop_app.cpp", "src/lib/shell/host_windows.cpp"];

/** What a C++ string literal's text is as a JSON value. */
function literalKind(literal: string): string {
  const value: unknown = JSON.parse(JSON.parse(`"${literal}"`) as string);
  if (value === null) return "null";
  if (typeof value === "string") return "text";
  return typeof value;
}

/** What the payload an emitter sends is: the JSON kind of its literals, of the value it dumps, or the record it writes. */
function payloadKind(expression: string, fileText: string): string {
  const literals = [...expression.matchAll(/"((?:\\.|[^"\\])*)"/g)].map(([, literal]) => literal!);
  if (literals.length > 0 && /^(?:[\w.]+\s*\?\s*)?"/.test(expression)) return [...new Set(literals.map(literalKind))].sort().join(" | ");
  const dumped = /^nlohmann::json\(\*?(\w+)\)\.dump\(\)$/.exec(expression);
  if (dumped) {
    const assigned = new RegExp(String.raw`auto\s+${dumped[1]}\s*=\s*(?:\w+::)*(\w+)\(`).exec(fileText);
    return assigned ? declaredKind(assigned[1]!) : declaredKind(dumped[1]!, fileText);
  }
  const written = /^(?:\w+::)*to_json_text\((.*)\)$/s.exec(expression);
  if (written) {
    const call = /^(?:\w+::)*(\w+)\(/.exec(written[1]!);
    return call ? declaredKind(call[1]!) : declaredKind(written[1]!.trim(), fileText);
  }
  const writer = /^(?:\w+::)*(\w+)\(/.exec(expression);
  const record = writer && Object.entries(RECORD_WRITERS).find(([, writers]) => writers.some(([, definition]) => definition.includes(` ${writer[1]}(`)));
  if (record) return record[0];
  return "unknown";
}

/** The payload each event is sent with, over every place that emits it. */
function hostEventPayloads(files: (path: string) => string = read): Record<string, string> {
  const names = new Map(
    [...read("src/lib/page_event_names.h").matchAll(/inline constexpr std::string_view (k\w+Event) = "([^"]+)";/g)].map(([, constant, name]) => [
      constant!,
      name!,
    ]),
  );
  const kinds = new Map<string, Set<string>>();
  for (const file of EMITTERS) {
    const text = files(file);
    for (const [, constant, expression] of [
      ...text.matchAll(/emit\w*\(\s*\w+,\s*(k\w+Event),\s*([\s\S]+?)\);/g),
      ...text.matchAll(/PageEvent\{std::string\((k\w+Event)\),\s*([^{}]+?)\}/g),
    ]) {
      const name = names.get(constant!) ?? constant!;
      kinds.set(name, (kinds.get(name) ?? new Set()).add(payloadKind(expression!.trim(), text)));
    }
  }
  return Object.fromEntries([...kinds].map(([name, each]) => [name, [...each].sort().join(" | ")]));
}

const page = pageTypes(source("ui/connection/platform/hostTypes.ts"));

describe("the host's answers and the page's records", () => {
  it("name every command the host answers with JSON, and its record", () => {
    expect(hostJsonCommands().sort()).toEqual(Object.keys(JSON_ANSWERS).sort());
    for (const [command, record] of Object.entries(JSON_ANSWERS)) {
      expect({ [command]: page.commandResult(command) }).toEqual({ [command]: record ?? "unknown" });
    }
  });

  it.each(Object.keys(RECORD_WRITERS))("%s: the page's members are the keys the host writes", (record) => {
    const pageOnly = PAGE_ONLY[record] ?? [];
    expect(page.members(record).filter((member) => !pageOnly.includes(member))).toEqual(hostMembers(record));
    for (const member of pageOnly) expect(hostMembers(record)).not.toContain(member);
  });

  it.each(Object.entries(RECORD_WRITERS).flatMap(([record, writers]) => writers.map((writer) => [record, writer[1], writer] as const)))(
    "%s: %s writes every member the page requires, none it does not name, each of the page's kind",
    (record, _definition, writer) => {
      const members = page.memberKinds(record);
      const written = writerKeys(writer);
      const required = [...members].filter(([, member]) => member.required).map(([name]) => name);
      expect(required.filter((name) => !written.has(name))).toEqual([]);
      expect([...written.keys()].filter((key) => !members.has(key) || PAGE_ONLY[record]?.includes(key))).toEqual([]);
      // where the writer's form tells the value's kind (a field, a literal, a conversion), it is the page's
      const told = [...written].filter(([, kind]) => kind !== "unknown");
      expect(Object.fromEntries(told)).toEqual(Object.fromEntries(told.map(([key]) => [key, members.get(key)?.kind])));
    },
  );

  it("tell a renamed or added member from the host's source", () => {
    const changed = (file: string, from: string, to: string) => (path: string) => (path === file ? read(path).replace(from, to) : read(path));
    expect(hostMembers("FileHash", changed("src/fs_stream/file_chunks.cpp", 'out["sizeBytes"]', 'out["size"]'))).toContain("size");
    expect(hostMembers("FileChunk", changed("src/fs_stream/file_chunks.cpp", '(R"({"bytesRead":)', '(R"({"bytes":)'))).toContain("bytes");
    expect(hostMembers("AudioFrameEvent", changed("audio/engine/records.cpp", '",\\"seq\\":"', '",\\"sequence\\":"'))).toContain("sequence");
    expect(hostMembers("LocalAgentTicket", changed("src/local_daruva/connect_link.cpp", '{"deeplink",', '{"link",'))).toContain("link");
  });

  it("tell a member one writer drops, a value of another kind and a key a helper writes", () => {
    const changed = (file: string, from: string, to: string) => (path: string) => (path === file ? read(path).replace(from, to) : read(path));
    const chunks = "src/fs_stream/file_chunks.cpp";
    const [, textWriter] = RECORD_WRITERS.FileChunk!;
    expect(writerKeys(textWriter!, changed(chunks, 'R"(","eof":)").append(chunk.eof ? "true" : "false")', 'R"(")")')).has("eof")).toBe(false);
    const [hashWriter] = RECORD_WRITERS.FileHash!;
    expect(writerKeys(hashWriter!, changed(chunks, "= hash.sizeBytes;", "= std::to_string(hash.sizeBytes);")).get("sizeBytes")).toBe("text");
    const helper = 'void add_kind(nlohmann::json& out) { out["kind"] = "file"; }\n\nnlohmann::json to_json(FileHash hash) {';
    const withHelper = changed(chunks, "nlohmann::json to_json(FileHash hash) {", helper);
    expect(
      writerKeys(hashWriter!, (path) =>
        withHelper(path).replace("  return out;\n}\n\nResult<FileChunk>", "  add_kind(out);\n  return out;\n}\n\nResult<FileChunk>"),
      ).get("kind"),
    ).toBe("text");
  });
});

describe("the host's events and the page's map of them", () => {
  it("name the same events, each with the payload its emitters send", () => {
    const events = page.events();
    expect([...events.keys()].sort()).toEqual(hostEvents());
    expect(Object.fromEntries(events)).toEqual(hostEventPayloads());
  });

  it("are emitted only by the names of the host's list", () => {
    for (const file of EMITTERS) {
      expect(read(file)).not.toMatch(/emit\w*\([^;]*"orv:/);
    }
    const changed = read("src/lib/page_event_names.h").replace('"orv://live-voice"', '"orv://live-call"');
    expect(hostEvents(changed)).toContain("orv://live-call");
  });

  it.each([
    ["orv://vault-key", "src/lib/shell/desktop_app.cpp", 'onDisk ? "true" : "false"', 'onDisk ? "\\"disk\\"" : "\\"keyring\\""', "text"],
    ["orv://live-voice", "src/lib/host_handlers.cpp", 'kLiveVoiceEvent, "null"', 'kLiveVoiceEvent, "{}"', "object"],
  ])("tell %s sent with another payload", (event, file, from, to, kind) => {
    const source = read(file);
    expect(source).toContain(from);
    expect(hostEventPayloads((path) => (path === file ? source.replace(from, to) : read(path)))[event]).toBe(kind);
  });
});
