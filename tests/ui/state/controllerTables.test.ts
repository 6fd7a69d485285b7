import { describe, expect, it } from "vitest";
import { validateFrame } from "../../../ui/connection/protocol/frameCodec";
import { DroppedFrame } from "../../../ui/connection/protocol/inboundFrames";
import type { FrameOf } from "../../../ui/connection/protocol/frames";
import { channelsFromFrame, devicesFromFrame, tasksFromFrame, type AgentChannels } from "../../../ui/state/agents/controllerTables";

/** The frame as the connection hands it on: through the decoder, which drops or trims what cannot be read. */
const decoded = <T extends "tasks_result" | "devices_list_result" | "channels_result">(frame: { t: T; [member: string]: unknown }) =>
  validateFrame(frame) as FrameOf<T>;
const channels = (fields: Record<string, unknown>) => decoded({ t: "channels_result", channels: [], ...fields });

describe("tasks", () => {
  it("lists processes then cron jobs, each in order, with only the fields the inspector reads", () => {
    const frame = {
      t: "tasks_result" as const,
      req: "r",
      cronjobs: [
        { id: "c1", name: "backup", schedule: "0 3 * * *", enabled: true, next_run: 5, last_status: "ok" },
        { id: "c2", name: "report", schedule: "@daily", enabled: false },
      ],
      processes: [{ id: "p1", label: "server", pid: 41, uptime_sec: 3600 }],
      error: "partial",
    };
    expect(tasksFromFrame(decoded(frame))).toEqual({
      leftOut: 0,
      items: [
        { id: "p1", name: "server", kind: "process", status: "running", pid: 41, uptimeSec: 3600 },
        { id: "c1", name: "backup", kind: "cron", status: "scheduled", schedule: "0 3 * * *" },
        { id: "c2", name: "report", kind: "cron", status: "paused", schedule: "@daily" },
      ],
    });
  });
});

describe("devices", () => {
  it.each([
    [
      { device_id: "d1", name: "Phone", current: true, last_seen: 1.5, paired_at: 10 },
      { deviceId: "d1", name: "Phone", isCurrent: true, lastSeenAt: 1500, pairedAt: 10_000 },
    ],
    [
      { device_id: "d2", name: "Laptop", current: 0 },
      { deviceId: "d2", name: "Laptop", isCurrent: false, lastSeenAt: 0, pairedAt: 0 },
    ],
    [
      { device_id: "d3", name: "Tab", current: "yes", last_seen: "soon" },
      { deviceId: "d3", name: "Tab", isCurrent: true, lastSeenAt: 0, pairedAt: 0 },
    ],
  ])("%j", (item, device) => {
    expect(devicesFromFrame(decoded({ t: "devices_list_result", items: [item] })).items).toEqual([{ platform: "unknown", ...device }]);
  });

  it.each<[string, unknown[], string[]]>([
    ["an item without an id", [{ name: "x" }, { device_id: "ok" }], ["ok"]],
    ["a numeric id", [{ device_id: 7 }, { device_id: "ok" }], ["ok"]],
    ["items that are no objects", [null, "d", 3, { device_id: "ok" }], ["ok"]],
  ])("leaves out %s", (_name, items, ids) => {
    expect(devicesFromFrame(decoded({ t: "devices_list_result", items })).items.map((d) => d.deviceId)).toEqual(ids);
  });

  it.each([[{ device_id: "x" }], [{ device_id: "x", name: 5 }]])("reads a missing or non-text name as empty: %j", (item) => {
    expect(devicesFromFrame(decoded({ t: "devices_list_result", items: [item] })).items[0]?.name).toBe("");
  });

  it("a frame without an items list is dropped before it can be mapped", () => {
    expect(() => devicesFromFrame(decoded({ t: "devices_list_result" }))).toThrow(DroppedFrame);
  });
});

describe("channels", () => {
  const chat: AgentChannels = { approvalMode: "always", accounts: [] };

  it.each<[string, Record<string, unknown>, AgentChannels | undefined, string]>([
    ["the frame's mode wins", { send_approval_mode: "never" }, chat, "never"],
    ["else the previous mode", {}, chat, "always"],
    ["else chat", {}, undefined, "chat"],
  ])("approval mode: %s", (_name, fields, previous, mode) => {
    expect(channelsFromFrame(channels(fields), previous).channels.approvalMode).toBe(mode);
  });

  it("maps the known kinds in order with their status and detail, and drops the others", () => {
    const result = channelsFromFrame(
      channels({
        send_approval_mode: "chat",
        channels: [
          { id: "m1", label: "Work", kind: "mail", enabled: true, status: "ok", email: "me@x.test" },
          { id: "s1", label: "Slack", kind: "slack", enabled: true, status: "ok" },
          { id: "t1", label: "TG", kind: "telegram", enabled: false, status: "ok" },
          { id: "w1", label: "WA", kind: "whatsapp", enabled: true, status: "error", last_error: "logged out", email: "ignored" },
          { id: "m2", label: "Old", kind: "mail", enabled: true, status: "paused" },
        ],
      }),
      undefined,
    );
    expect(result.channels.accounts).toEqual([
      { id: "m1", label: "Work", kind: "mail", approvalMode: "chat", status: "connected", detail: "me@x.test" },
      { id: "t1", label: "TG", kind: "telegram", approvalMode: "chat", status: "disconnected" },
      { id: "w1", label: "WA", kind: "whatsapp", approvalMode: "chat", status: "error", detail: "logged out" },
      { id: "m2", label: "Old", kind: "mail", approvalMode: "chat", status: "disconnected" },
    ]);
  });

  it("cleans a channel's label and detail of what reorders them", () => {
    const frame = channels({ channels: [{ id: "m1", label: "Почта \u202Egpj.exe", kind: "mail", enabled: true, status: "ok", email: "\u202Emoc.x@em" }] });
    expect(channelsFromFrame(frame, undefined).channels.accounts[0]).toMatchObject({ label: "Почта gpj.exe", detail: "moc.x@em" });
  });

  it.each<[string, Record<string, unknown>, object[]]>([
    [
      "a Telegram login waiting for its QR",
      { tg_auth: { login_id: "L1", step: "qr", qr_url: "tg://login?token=1" } },
      [{ id: "L1", label: "Telegram", kind: "telegram", status: "pending_qr", qrText: "tg://login?token=1", deepLink: "tg://login?token=1" }],
    ],
    [
      "a Telegram login at its second factor",
      { tg_auth: { login_id: "L2", step: "2fa" } },
      [{ id: "L2", label: "Telegram", kind: "telegram", status: "pending_2fa" }],
    ],
    ["a Telegram login at another step", { tg_auth: { login_id: "L3", step: "done", qr_url: "x" } }, []],
    ["a Telegram step without a login id", { tg_auth: { step: "qr" } }, []],
    [
      "a WhatsApp pairing",
      { wa_pair: { channel_id: "wa-7", qr: "QR", pairing_code: "ABCD1234" } },
      [{ id: "wa-7", label: "WhatsApp", kind: "whatsapp", status: "pending_qr", qrText: "QR", code8: "ABCD1234" }],
    ],
    [
      "a WhatsApp pairing without a channel id",
      { wa_pair: { connected: false } },
      [{ id: "wa-login", label: "WhatsApp", kind: "whatsapp", status: "pending_qr" }],
    ],
    ["a connected WhatsApp pairing", { wa_pair: { connected: true, qr: "QR" } }, []],
  ])("%s", (_name, fields, accounts) => {
    const result = channelsFromFrame(channels(fields), undefined);
    expect(result.channels.accounts).toEqual(accounts.map((account) => ({ approvalMode: "chat", ...account })));
  });

  it("a frame without a channels list is dropped before it can be mapped", () => {
    expect(() => channelsFromFrame(decoded({ t: "channels_result" }), undefined)).toThrow(DroppedFrame);
  });
});
