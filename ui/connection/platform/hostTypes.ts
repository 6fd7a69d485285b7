// Records the host's commands answer and its events carry, as the interface reads them. Each
// record's members are tested against the host's writer of it (tests/ui/connection/hostRecords.test.ts).

/** One piece of a file read by `read_file_chunk`. */
export interface FileChunk {
  dataBase64: string;
  bytesRead: number;
  totalSize: number;
  eof: boolean;
}

/** The whole-file digest of `hash_file_sha256`. */
export interface FileHash {
  sha256: string;
  sizeBytes: number;
  name: string;
}

/** A regular file directly in a folder, as `list_folder_files` lists it. */
export interface FolderFile {
  name: string;
  sizeBytes: number;
}

/** The files of a folder by name; `truncated` when the host listed only the first 65,536. */
export interface FolderListing {
  files: FolderFile[];
  truncated: boolean;
}

/** One 20 ms frame of transmitted speech ("orv://audio-capture"). */
export interface AudioFrameEvent {
  pcm16Base64: string;
  sampleRate: number;
  samples: number;
  rms: number;
  peak: number;
  vadActive: boolean;
  seq: number;
}

/** A playback chunk played through or dropped ("orv://audio-rendered"). */
export interface AudioRenderedEvent {
  chunkId: string;
  queuedMs: number;
  flushed: boolean;
}

export interface AudioDeviceInfo {
  id: string;
  name: string;
  isDefault: boolean;
  sampleRate: number | null;
  channels: number | null;
}

export interface AudioDeviceList {
  inputs: AudioDeviceInfo[];
  outputs: AudioDeviceInfo[];
  selectedInputId: string | null;
  selectedOutputId: string | null;
}

/** The result of the audio engine's loopback test. */
export interface LoopbackTestResult {
  ok: boolean;
  error?: string;
  inputRms?: number;
  aecAttenuationDb?: number;
  devicesFound?: number;
  /** The host's check: the echo canceller measured on a generated signal, with no device open. */
  synthetic?: boolean;
}

/** A screenshot taken (or refused, or cancelled) by `capture_screenshot`. */
export interface ScreenshotRecord {
  ok: boolean;
  cancelled?: boolean;
  error?: string;
  path?: string;
  width?: number;
  height?: number;
  sizeBytes?: number;
  sha256?: string;
  mime?: string;
  base64Preview?: string;
}

/** The tray summary the interface pushes; the host reads the three counts. */
export interface TrayStatusSummary {
  totalCount: number;
  onlineCount: number;
  unreadCount: number;
  pendingApprovals?: number;
  liveCallActive?: boolean;
}

/** What `detect_local_daruva` found of an agent on this computer. */
export interface LocalAgentDetection {
  found: boolean;
  source: "orvctl" | "wsl2" | "port" | "none" | string;
  orvctlPath: string | null;
  directUrl: string | null;
  port: number | null;
  agentName: string | null;
}

/** The pairing ticket `issue_local_daruva_ticket` got from the local agent, or why not. */
export interface LocalAgentTicket {
  ok: boolean;
  ticket?: string;
  server?: string;
  room?: string | null;
  deeplink?: string;
  error?: string;
}

/** What a host event subscription hands its handler. */
export interface HostEventRecord<P = unknown> {
  event: string;
  payload: P;
}

/** The audio engine's settings at `audio_start`; the host's default stands for a field left out. */
export interface AudioEngineConfig {
  mode?: "hands-free" | "push-to-talk";
  muted?: boolean;
  referenceDelayMs?: number;
}

/** A command that takes no arguments. */
type NoArgs = Record<string, never>;

/**
 * Every host command the page calls: its camelCase arguments and its answer as the host gives it.
 * An answer typed `unknown` is one its caller checks itself. The names and arguments are tested
 * against the host's table (src/lib/command_table.cpp).
 */
export interface HostCommands {
  show_main_window: { args: NoArgs; result: null };
  hide_quick_launcher: { args: NoArgs; result: null };
  update_tray_status: { args: { summary: TrayStatusSummary }; result: null };
  /** The page's background colour ("#rrggbb"), which the main window opens in at the next start. */
  save_window_background: { args: { color: string }; result: null };
  keyring_get: { args: { service: string; key: string }; result: string | null };
  keyring_set: { args: { service: string; key: string; value: string }; result: null };
  keyring_delete: { args: { service: string; key: string }; result: null };
  /** Whether the vault's key lies on disk for want of the keyring; each call moves it into the keyring if it takes it. */
  keyring_key_on_disk: { args: NoArgs; result: boolean };
  /** Opens the keyring's prompt (the person asked for it), waits for the answer, then answers as keyring_key_on_disk. */
  keyring_unlock: { args: NoArgs; result: boolean };
  read_file_chunk: { args: { path: string; offset: number; length: number }; result: FileChunk };
  /** Answers the count of bytes written. */
  write_file_chunk: { args: { path: string; offset: number; dataBase64: string; truncate: boolean }; result: number };
  hash_file_sha256: { args: { path: string }; result: FileHash };
  /** A folder below orv-agents/ or orv-archive/; an empty listing when it does not exist. */
  list_folder_files: { args: { path: string }; result: FolderListing };
  capture_screenshot: { args: { mode: string }; result: ScreenshotRecord | null };
  detect_local_daruva: { args: NoArgs; result: LocalAgentDetection | null };
  issue_local_daruva_ticket: { args: { directOnly: boolean }; result: LocalAgentTicket };
  /** Answers the saved file's path, or null when the user cancels the dialog. */
  save_artifact_file: { args: { defaultName: string; contentBase64: string }; result: string | null };
  desktop_notify: { args: { title: string; body: string; approvalId?: string }; result: null };
  audio_start: { args: { config?: AudioEngineConfig }; result: null };
  audio_stop: { args: NoArgs; result: null };
  audio_set_muted: { args: { muted: boolean }; result: null };
  audio_set_ptt: { args: { active: boolean }; result: null };
  /** Answers the chunk's count of samples. */
  audio_play_pcm24k: { args: { chunkId: string; pcm16Base64: string }; result: number };
  /** Answers the count of queued chunks it dropped. */
  audio_flush_playback: { args: NoArgs; result: number };
  audio_list_devices: { args: NoArgs; result: AudioDeviceList };
  audio_select_devices: { args: { inputId: string | null; outputId: string | null }; result: null };
  audio_loopback_test: { args: NoArgs; result: LoopbackTestResult | null };
  /** The update checker's description of a newer version, or null. */
  "plugin:updater|check": { args: NoArgs; result: unknown };
  /** One path, several, or null when the user cancels. */
  "plugin:dialog|open": { args: { options: { multiple: boolean } }; result: string | string[] | null };
  /** The host refuses it (links open through the page's new-window request); callers expect the refusal. */
  "plugin:shell|open": { args: { path: string }; result: null };
  "plugin:window|start_dragging": { args: NoArgs; result: null };
}

export type HostCommand = keyof HostCommands;
export type HostArgs<C extends HostCommand> = HostCommands[C]["args"];
export type HostResult<C extends HostCommand> = HostCommands[C]["result"];
/** A call's arguments: optional where the command needs none. */
export type HostCallArgs<C extends HostCommand> = NoArgs extends HostArgs<C> ? [args?: HostArgs<C>] : [args: HostArgs<C>];

/** Runs a host command; rejects with an error carrying the host's text. */
export type HostInvoke = <C extends HostCommand>(command: C, ...args: HostCallArgs<C>) => Promise<HostResult<C>>;

/** The call of one host command, as code that takes the host as a dependency needs it. */
export type HostCall<C extends HostCommand> = (command: C, ...args: HostCallArgs<C>) => Promise<HostResult<C>>;

/** Subscribes to a host event; resolves to the operation that ends the subscription. */
export type HostListen = (event: string, handler: (record: HostEventRecord) => void) => Promise<() => void>;

/** Why the page's process ended before the host loaded the page again. */
export interface PageRestartedEvent {
  reason: "crashed" | "memory" | "terminated";
}

/**
 * Every event the host sends the page, with its payload. The names are tested against the host's
 * list of them (src/lib/page_event_names.h), the payloads' members against their writers.
 */
export interface HostEvents {
  "orv://audio-capture": AudioFrameEvent;
  "orv://audio-rendered": AudioRenderedEvent;
  /** An accepted deep link. */
  "orv://deep-link": string;
  /** The tray asks for the live call. */
  "orv://live-voice": null;
  /** The page was loaded again after its process ended. */
  "orv://page-restarted": PageRestartedEvent;
  /** Where the vault's key lies changed: true when it lies on disk for want of the keyring. */
  "orv://vault-key": boolean;
}

export type HostEvent = keyof HostEvents;

export const AUDIO_CAPTURE_EVENT = "orv://audio-capture" satisfies HostEvent;
export const AUDIO_RENDERED_EVENT = "orv://audio-rendered" satisfies HostEvent;
export const DEEP_LINK_EVENT = "orv://deep-link" satisfies HostEvent;
export const LIVE_VOICE_EVENT = "orv://live-voice" satisfies HostEvent;
export const PAGE_RESTARTED_EVENT = "orv://page-restarted" satisfies HostEvent;
export const VAULT_KEY_EVENT = "orv://vault-key" satisfies HostEvent;
