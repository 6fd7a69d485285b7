// The four small tables of each agent filled from its answers (tasks, paired devices, external
// channels, the model picker) and the mapping of each answer frame to its records.
// Each list is kept up to its bound (listBounds.ts) and what is past it only counted.
import type { ChannelRow, FrameOf } from "../../connection/protocol/frames";
import type { SocketEvent } from "../../connection/socketTypes";
import { displayName } from "../displayName";
import { keepBounded, LIST_BOUNDS, withLeftOut, type BoundedList, type Kept, type LeftOut } from "./listBounds";

export type AgentTaskKind = "subagent" | "process" | "cron";
export type AgentTaskStatus = "running" | "scheduled" | "completed" | "failed" | "paused";

/** One background task of an agent. */
export interface AgentTask {
  id: string;
  name: string;
  kind: AgentTaskKind;
  status: AgentTaskStatus;
  pid?: number;
  uptimeSec?: number;
  schedule?: string;
  /** Milliseconds since 1970; never filled by the controller. */
  lastRunAt?: number;
  summary?: string;
}

export interface PairedDevice {
  deviceId: string;
  name: string;
  isCurrent: boolean;
  platform: "unknown";
  /** Milliseconds since 1970, 0 when unknown. */
  lastSeenAt: number;
  /** Milliseconds since 1970, 0 when unknown. */
  pairedAt: number;
}

export type ChannelKind = "mail" | "telegram" | "whatsapp";
export type ChannelStatus = "connected" | "error" | "disconnected" | "pending_qr" | "pending_2fa";

export interface ChannelAccount {
  id: string;
  label: string;
  kind: ChannelKind;
  approvalMode: string;
  status: ChannelStatus;
  detail?: string;
  qrText?: string;
  deepLink?: string;
  code8?: string;
}

export interface AgentChannels {
  approvalMode: string;
  accounts: ChannelAccount[];
}

/** The last "picker" frame of kind "model", kept whole. */
export type ModelPickerFrame = FrameOf<"picker">;

/**
 * One agent's tables: each list as its last answer gave it (absent before the first), and how many
 * entries of each were past their bounds. A record is never edited: an answer makes a new one.
 */
export interface AgentTables {
  readonly tasks?: AgentTask[];
  readonly channels?: AgentChannels;
  readonly devices?: PairedDevice[];
  readonly picker?: ModelPickerFrame;
  /** Absent until a list's answer came. */
  readonly leftOut?: LeftOut;
}

export const NO_TABLES: AgentTables = {};

/** The agent's tables after one of their four answers; null for any other event. */
export function tablesAfter(tables: AgentTables, event: SocketEvent): AgentTables | null {
  const noted = (list: BoundedList, leftOut: number) => withLeftOut(tables.leftOut, list, leftOut);
  switch (event.type) {
    case "tasks_result": {
      const { items, leftOut } = tasksFromFrame(event.frame);
      return { ...tables, tasks: items, leftOut: noted("tasks", leftOut) };
    }
    case "devices_list_result": {
      const { items, leftOut } = devicesFromFrame(event.frame);
      return { ...tables, devices: items, leftOut: noted("devices", leftOut) };
    }
    case "channels_result": {
      const { channels, leftOut } = channelsFromFrame(event.frame, tables.channels);
      return { ...tables, channels, leftOut: noted("channels", leftOut) };
    }
    case "picker": {
      if (event.frame.kind !== "model") return null;
      const { picker, leftOut } = pickerFromFrame(event.frame);
      return { ...tables, picker, leftOut: noted("models", leftOut) };
    }
    default:
      return null;
  }
}

/** Every process (running) followed by every cron job (scheduled or paused), each in order, up to the bound. */
export function tasksFromFrame(frame: FrameOf<"tasks_result">): Kept<AgentTask> {
  const processes = keepBounded("tasks", frame.processes);
  const cronjobs = frame.cronjobs.slice(0, LIST_BOUNDS.tasks - processes.items.length);
  const items = [
    ...processes.items.map((p): AgentTask => ({
      id: p.id,
      name: displayName(p.label),
      kind: "process",
      status: "running",
      pid: p.pid,
      uptimeSec: p.uptime_sec,
    })),
    ...cronjobs.map((job): AgentTask => ({
      id: job.id,
      name: displayName(job.name),
      kind: "cron",
      status: job.enabled ? "scheduled" : "paused",
      schedule: displayName(job.schedule),
    })),
  ];
  return { items, leftOut: frame.processes.length + frame.cronjobs.length - items.length };
}

function secondsToMs(seconds: number | undefined): number {
  return seconds === undefined ? 0 : seconds * 1000;
}

/**
 * The frame's items in order up to the bound (the decoder has left out rows without a text id, which
 * could be neither told apart nor revoked); a missing name is the empty text. This device is kept
 * even when it comes past the bound, in place of the last kept one: it is the row that says which
 * device a revoke must not touch.
 */
export function devicesFromFrame(frame: FrameOf<"devices_list_result">): Kept<PairedDevice> {
  const kept = keepBounded("devices", frame.items, (item) => item.current);
  const items = kept.items.map((item): PairedDevice => ({
    deviceId: item.device_id,
    name: displayName(item.name ?? ""),
    isCurrent: item.current,
    platform: "unknown",
    lastSeenAt: secondsToMs(item.last_seen),
    pairedAt: secondsToMs(item.paired_at),
  }));
  return { items, leftOut: kept.leftOut };
}

function channelStatus(item: ChannelRow): ChannelStatus {
  if (item.enabled === true && item.status === "ok") return "connected";
  return item.status === "error" ? "error" : "disconnected";
}

function withOptional<T extends object>(base: T, optional: Record<string, string | undefined>): T {
  for (const [key, value] of Object.entries(optional)) if (value !== undefined) (base as Record<string, unknown>)[key] = value;
  return base;
}

/**
 * The agent's channel accounts: its mail, Telegram and WhatsApp channels in order up to the bound,
 * then a Telegram login waiting for a QR scan or a second factor, then a WhatsApp pairing not yet
 * connected. The approval mode falls back to the agent's previous one, else "chat". A missing label
 * is the empty text. `leftOut` counts the channels past the bound.
 */
export function channelsFromFrame(frame: FrameOf<"channels_result">, previous: AgentChannels | undefined): { channels: AgentChannels; leftOut: number } {
  const approvalMode = frame.send_approval_mode ?? previous?.approvalMode ?? "chat";
  const accounts: ChannelAccount[] = [];
  const channels = keepBounded("channels", frame.channels);
  for (const item of channels.items) {
    const kind = item.kind;
    if (kind !== "mail" && kind !== "telegram" && kind !== "whatsapp") continue;
    const account: ChannelAccount = { id: item.id, label: displayName(item.label ?? ""), kind, approvalMode, status: channelStatus(item) };
    const detail = item.last_error ?? item.email;
    accounts.push(withOptional(account, { detail: detail === undefined ? undefined : displayName(detail) }));
  }
  const tg = frame.tg_auth;
  if (tg && tg.login_id !== undefined && (tg.step === "qr" || tg.step === "2fa")) {
    const account: ChannelAccount = {
      id: String(tg.login_id),
      label: "Telegram",
      kind: "telegram",
      approvalMode,
      status: tg.step === "qr" ? "pending_qr" : "pending_2fa",
    };
    accounts.push(withOptional(account, { qrText: tg.qr_url, deepLink: tg.qr_url }));
  }
  const wa = frame.wa_pair;
  if (wa && wa.connected !== true) {
    const account: ChannelAccount = { id: wa.channel_id ?? "wa-login", label: "WhatsApp", kind: "whatsapp", approvalMode, status: "pending_qr" };
    accounts.push(withOptional(account, { qrText: wa.qr, code8: wa.pairing_code }));
  }
  return { channels: { approvalMode, accounts }, leftOut: channels.leftOut };
}

/**
 * The picker with its providers' models up to the bound, in order; a provider past the bound is
 * dropped whole. `leftOut` counts the models past it.
 */
export function pickerFromFrame(frame: ModelPickerFrame): { picker: ModelPickerFrame; leftOut: number } {
  let room: number = LIST_BOUNDS.models;
  let leftOut = 0;
  const providers: ModelPickerFrame["providers"] = [];
  for (const provider of frame.providers) {
    const models = provider.models;
    if (room > 0) providers.push(models.length <= room ? provider : { ...provider, models: models.slice(0, room) });
    leftOut += Math.max(0, models.length - room);
    room = Math.max(0, room - models.length);
  }
  return { picker: leftOut === 0 ? frame : { ...frame, providers }, leftOut };
}
