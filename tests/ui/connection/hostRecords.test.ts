// The records the host answers and the events it sends, member by member against the page's types
// (hostTypes.ts): each record's members are the keys its host writer puts into the JSON, each event
// name is one of the host's list (src/lib/page_event_names.h), and each command the host answers
// with JSON names the record it answers. A renamed, added or dropped member on either side, a
// record answered as something else, or an event renamed on either side fails here.
import { readFileSync } from "node:fs";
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

/** The payload of each host event: a record, or the JSON value the host sends. */
const EVENT_PAYLOADS: Readonly<Record<string, string>> = {
  "orv://audio-capture": "AudioFrameEvent",
  "orv://audio-rendered": "AudioRenderedEvent",
  "orv://deep-link": "text",
  "orv://live-voice": "null",
  "orv://page-restarted": "PageRestartedEvent",
  "orv://vault-key": "boolean",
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

/** The JSON keys a writer puts in: `j["key"] =`, `{"key", value}` and keys in written JSON text. */
function keysWritten(body: string): Set<string> {
  const keys = new Set<string>();
  for (const pattern of [/\["(\w+)"\]\s*=/g, /\{"(\w+)",/g, /\\"(\w+)\\":/g, /"(\w+)":/g]) {
    for (const [, key] of body.matchAll(pattern)) keys.add(key!);
  }
  return keys;
}

/** The members the host writes for a record, over all its writers. */
function hostMembers(record: string, files: (path: string) => string = read): string[] {
  const writers = RECORD_WRITERS[record];
  if (!writers) throw new Error(`${record}: no host writer named`);
  const keys = new Set<string>();
  for (const writer of writers) for (const key of keysWritten(functionText(files(writer[0]), writer))) keys.add(key);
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

  it("tell a renamed or added member from the host's source", () => {
    const changed = (file: string, from: string, to: string) => (path: string) => (path === file ? read(path).replace(from, to) : read(path));
    expect(hostMembers("FileHash", changed("src/fs_stream/file_chunks.cpp", 'out["sizeBytes"]', 'out["size"]'))).toContain("size");
    expect(hostMembers("FileChunk", changed("src/fs_stream/file_chunks.cpp", '(R"({"bytesRead":)', '(R"({"bytes":)'))).toContain("bytes");
    expect(hostMembers("AudioFrameEvent", changed("audio/engine/records.cpp", '",\\"seq\\":"', '",\\"sequence\\":"'))).toContain("sequence");
    expect(hostMembers("LocalAgentTicket", changed("src/local_daruva/connect_link.cpp", '{"deeplink",', '{"link",'))).toContain("link");
  });
});

describe("the host's events and the page's map of them", () => {
  it("name the same events, each with the payload its writer makes", () => {
    const events = page.events();
    expect([...events.keys()].sort()).toEqual(hostEvents());
    expect(Object.fromEntries(events)).toEqual(EVENT_PAYLOADS);
  });

  it("are emitted only by the names of the host's list", () => {
    for (const file of ["src/lib/host_handlers.cpp", "src/audio_bridge/audio_event_sinks.cpp", "src/lib/shell/desktop_app.cpp"]) {
      expect(read(file)).not.toMatch(/emit\w*\([^;]*"orv:/);
    }
    const changed = read("src/lib/page_event_names.h").replace('"orv://live-voice"', '"orv://live-call"');
    expect(hostEvents(changed)).toContain("orv://live-call");
  });
});
