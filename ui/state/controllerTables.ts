// The four small per-agent tables the desktop controller fills from agent answers (tasks, paired
// devices, external channels, the model picker) and the mapping of each answer frame to its records.
import type { FrameOf } from "../connection/frames";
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
    ...frame.processes.map((p): AgentTask => ({ id: p.id, name: displayName(p.label), kind: "process", status: "running", pid: p.pid, uptimeSec: p.uptime_sec })),
    ...frame.cronjobs.map((job): AgentTask => ({ id: job.id, name: displayName(job.name), kind: "cron", status: job.enabled === true ? "scheduled" : "paused", schedule: job.schedule })),
  ];
}

function secondsToMs(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value * 1000 : 0;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function listOf(frame: Record<string, unknown>, member: string): unknown[] {
  const list = frame[member];
  if (!Array.isArray(list)) throw new Error(`${String(frame.t)} without a ${member} list`);
  return list;
}

/**
 * The frame's items in order; a frame without an `items` list throws. Items without a text id are
 * left out (such a row could be neither told apart nor revoked); a missing name is the empty text.
 */
export function devicesFromFrame(frame: FrameOf<"devices_list_result">): PairedDevice[] {
  return listOf(frame, "items").flatMap((entry) => {
    const item = record(entry);
    const deviceId = text(item.device_id);
    if (deviceId === undefined) return [];
    return [{
      deviceId,
      name: displayName(text(item.name) ?? ""),
      isCurrent: Boolean(item.current),
      platform: "unknown" as const,
      lastSeenAt: secondsToMs(item.last_seen),
      pairedAt: secondsToMs(item.paired_at),
    }];
  });
}

function channelStatus(item: Record<string, unknown>): ChannelStatus {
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
 * approval mode falls back to the agent's previous one, else "chat". A frame without a `channels`
 * list throws.
 */
export function channelsFromFrame(frame: FrameOf<"channels_result">, previous: AgentChannels | undefined): AgentChannels {
  const approvalMode = text(frame.send_approval_mode) ?? previous?.approvalMode ?? "chat";
  const accounts: ChannelAccount[] = [];
  for (const entry of listOf(frame, "channels")) {
    const item = record(entry);
    const kind = item.kind;
    if (kind !== "mail" && kind !== "telegram" && kind !== "whatsapp") continue;
    const account: ChannelAccount = { id: item.id as string, label: item.label as string, kind, approvalMode, status: channelStatus(item) };
    accounts.push(withOptional(account, { detail: text(item.last_error) ?? text(item.email) }));
  }
  const tg = record(frame.tg_auth);
  if (tg.login_id !== undefined && tg.login_id !== null && (tg.step === "qr" || tg.step === "2fa")) {
    const account: ChannelAccount = { id: String(tg.login_id), label: "Telegram", kind: "telegram", approvalMode, status: tg.step === "qr" ? "pending_qr" : "pending_2fa" };
    accounts.push(withOptional(account, { qrText: text(tg.qr_url), deepLink: text(tg.qr_url) }));
  }
  if (frame.wa_pair !== undefined && frame.wa_pair !== null) {
    const wa = record(frame.wa_pair);
    if (wa.connected !== true) {
      const account: ChannelAccount = { id: text(wa.channel_id) ?? "wa-login", label: "WhatsApp", kind: "whatsapp", approvalMode, status: "pending_qr" };
      accounts.push(withOptional(account, { qrText: text(wa.qr), code8: text(wa.pairing_code) }));
    }
  }
  return { approvalMode, accounts };
}
