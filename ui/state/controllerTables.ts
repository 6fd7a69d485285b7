// The four small per-agent tables the desktop controller fills from agent answers (tasks, paired
// devices, external channels, the model picker) and the mapping of each answer frame to its records.
import type { ChannelRow, FrameOf } from "../connection/frames";
import { displayName } from "./displayName";

export interface AgentTask {
  id: string;
  name: string;
  kind: "process" | "cron" | "subagent";
  status: "running" | "scheduled" | "paused" | "completed" | "failed";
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

/** The tables themselves: plain keyed records, replaced per agent. */
export interface ControllerTables {
  tasksByAgent: Record<string, AgentTask[]>;
  channelsByAgent: Record<string, AgentChannels>;
  devicesByAgent: Record<string, PairedDevice[]>;
  pickers: Record<string, ModelPickerFrame>;
}

export function emptyTables(): ControllerTables {
  return { tasksByAgent: {}, channelsByAgent: {}, devicesByAgent: {}, pickers: {} };
}

export function dropAgentTables(tables: ControllerTables, agentId: string): void {
  delete tables.tasksByAgent[agentId];
  delete tables.channelsByAgent[agentId];
  delete tables.devicesByAgent[agentId];
  delete tables.pickers[agentId];
}

/** Every process (running) followed by every cron job (scheduled or paused), each in order. */
export function tasksFromFrame(frame: FrameOf<"tasks_result">): AgentTask[] {
  return [
    ...frame.processes.map((p): AgentTask => ({
      id: p.id,
      name: displayName(p.label),
      kind: "process",
      status: "running",
      pid: p.pid,
      uptimeSec: p.uptime_sec,
    })),
    ...frame.cronjobs.map((job): AgentTask => ({
      id: job.id,
      name: displayName(job.name),
      kind: "cron",
      status: job.enabled ? "scheduled" : "paused",
      schedule: job.schedule,
    })),
  ];
}

function secondsToMs(seconds: number | undefined): number {
  return seconds === undefined ? 0 : seconds * 1000;
}

/**
 * The frame's items in order (the decoder has left out rows without a text id, which could be
 * neither told apart nor revoked); a missing name is the empty text.
 */
export function devicesFromFrame(frame: FrameOf<"devices_list_result">): PairedDevice[] {
  return frame.items.map((item) => ({
    deviceId: item.device_id,
    name: displayName(item.name ?? ""),
    isCurrent: item.current,
    platform: "unknown",
    lastSeenAt: secondsToMs(item.last_seen),
    pairedAt: secondsToMs(item.paired_at),
  }));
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
 * The agent's channel accounts: its mail, Telegram and WhatsApp channels in order, then a Telegram
 * login waiting for a QR scan or a second factor, then a WhatsApp pairing not yet connected. The
 * approval mode falls back to the agent's previous one, else "chat". A missing label is the empty text.
 */
export function channelsFromFrame(frame: FrameOf<"channels_result">, previous: AgentChannels | undefined): AgentChannels {
  const approvalMode = frame.send_approval_mode ?? previous?.approvalMode ?? "chat";
  const accounts: ChannelAccount[] = [];
  for (const item of frame.channels) {
    const kind = item.kind;
    if (kind !== "mail" && kind !== "telegram" && kind !== "whatsapp") continue;
    const account: ChannelAccount = { id: item.id, label: item.label ?? "", kind, approvalMode, status: channelStatus(item) };
    accounts.push(withOptional(account, { detail: item.last_error ?? item.email }));
  }
  const tg = frame.tg_auth;
  if (tg && tg.login_id !== undefined && tg.login_id !== null && (tg.step === "qr" || tg.step === "2fa")) {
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
  return { approvalMode, accounts };
}
