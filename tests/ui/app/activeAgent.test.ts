// What the window selects of the active agent from the store's state, and its model list from the picker.
import { describe, expect, it } from "vitest";
import { createActiveAgentSelector, pickerModels } from "../../../ui/app/activeAgent";
import { favoritesFor } from "../../../ui/app/modelPickerWiring";
import type { AgentDetail } from "../../../ui/state/agents/agentDetail";
import type { AgentChannels, ModelPickerFrame, PairedDevice } from "../../../ui/state/agents/controllerTables";
import type { DesktopSnapshot } from "../../../ui/state/desktopSnapshot";
import type { AgentRecord, DesktopState } from "../../../ui/state/desktopStore";
import type { AgentSummary, MessageView, SessionView } from "../../../ui/state/viewRecords";
import { emptyBootedSnapshot } from "../state/poolFakes";

const model = (id: string, provider = "p") => ({ id, label: id.toUpperCase(), provider });

describe("the model list", () => {
  it("without a picker holds only the favourites, each labelled with its id", () => {
    expect(pickerModels(undefined, [{ id: "gpt", provider: "openai" }])).toEqual([{ id: "gpt", label: "gpt", provider: "openai" }]);
  });

  it("with a picker holds every provider's models in order, tagged with the provider's slug; malformed entries are left out", () => {
    const picker = {
      t: "picker",
      kind: "model",
      id: "pk",
      providers: [
        { slug: "a", models: [{ id: "m1", label: "M1", contextWindow: 8 }, "junk"] },
        null,
        { slug: "b", models: [{ id: "m2", label: "M2" }] },
        { slug: "c" },
      ],
    } as unknown as ModelPickerFrame;
    expect(pickerModels(picker, [{ id: "ignored", provider: "x" }])).toEqual([
      { id: "m1", label: "M1", contextWindow: 8, provider: "a" },
      { id: "m2", label: "M2", provider: "b" },
    ]);
  });

  it("sends favourites in the model list's order, never more than six, each as id and provider", () => {
    const models = ["a", "b", "c", "d", "e", "f", "g", "h"].map((id) => model(id));
    expect(favoritesFor(models, ["h", "b", "zz", "a", "c", "d", "e", "f", "g"])).toEqual(["a", "b", "c", "d", "e", "f"].map((id) => ({ id, provider: "p" })));
  });
});

describe("the active agent", () => {
  const detail = (fields: Partial<AgentDetail>): AgentDetail => ({
    sessions: [],
    sessionsLeftOut: 0,
    activeSessionKey: "",
    openSessionKey: "",
    typing: false,
    historyMore: false,
    model: undefined,
    reasoning: undefined,
    favorites: [],
    features: [],
    ...fields,
  });
  const summary = (id: string, online: boolean): AgentSummary => ({
    id,
    name: id,
    online,
    unreadCount: 0,
    pendingApprovals: 0,
    transport: online ? "lan" : "offline",
  });
  const empty = emptyBootedSnapshot;
  /** The store's state holding what the keyed picture holds. */
  const stateOf = (s: DesktopSnapshot): DesktopState => {
    const records = new Map(
      s.agents.map((summary): [string, AgentRecord] => [
        summary.id,
        {
          id: summary.id,
          version: 0,
          summary,
          messages: s.messagesByAgent[summary.id] ?? [],
          detail: s.detailsByAgent[summary.id] ?? detail({}),
          picker: s.pickersByAgent[summary.id],
          tasks: s.tasksByAgent[summary.id],
          channels: s.channelsByAgent[summary.id],
          devices: s.devicesByAgent[summary.id],
          leftOut: s.leftOutByAgent[summary.id],
        },
      ]),
    );
    return { version: 0, booted: s.booted, activeAgentId: s.activeAgentId, agents: s.agents, records };
  };
  const selectActiveAgent = (s: DesktopSnapshot) => createActiveAgentSelector()(stateOf(s));

  it("is nobody's while no agent is active: empty lists and texts, not typing, nothing older", () => {
    expect(selectActiveAgent(empty)).toEqual({
      id: "",
      name: "",
      online: false,
      notEndToEnd: false,
      messages: [],
      sessions: [],
      activeSessionId: "",
      openSessionKey: "",
      typing: false,
      hasOlderMessages: false,
      model: undefined,
      reasoning: undefined,
      picker: undefined,
      favorites: [],
      models: [],
      channels: undefined,
      devices: [],
      pendingTelegramLogin: undefined,
      features: [],
      leftOut: {},
    });
  });

  it("reads the active agent's entries of every table and none of another agent's", () => {
    const session: SessionView = { id: "s1", title: "Первый", agentId: "b", preview: "", updatedAt: 0 };
    const message: MessageView = { id: "m", agentId: "b", sessionId: "s1", text: "hi", role: "assistant", createdAt: 0 };
    const picker = { t: "picker", kind: "model", id: "pk", providers: [{ slug: "p", models: [{ id: "m1", label: "M1" }] }] } as unknown as ModelPickerFrame;
    const device: PairedDevice = { deviceId: "d", name: "Phone", isCurrent: true, platform: "unknown", lastSeenAt: 0, pairedAt: 0 };
    const snapshot: DesktopSnapshot = {
      ...empty,
      agents: [summary("a", true), { ...summary("b", true), notEndToEnd: true }],
      activeAgentId: "b",
      messagesByAgent: { a: [{ ...message, agentId: "a" }], b: [message] },
      detailsByAgent: {
        a: detail({ typing: true, model: "other" }),
        b: detail({
          sessions: [session],
          activeSessionKey: "s1",
          openSessionKey: "s0",
          historyMore: true,
          model: "m1",
          reasoning: "high",
          favorites: [{ id: "m1", provider: "p" }],
          features: ["archive_list_v1"],
          sessionsLeftOut: 49_000,
        }),
      },
      pickersByAgent: { b: picker },
      leftOutByAgent: { a: { tasks: 1 }, b: { models: 98_000, devices: 3 } },
      channelsByAgent: {
        b: {
          approvalMode: "chat",
          accounts: [
            { id: "mail", kind: "mail", status: "ready" },
            { id: "tg", kind: "telegram", status: "pending_qr" },
          ],
        } as unknown as AgentChannels,
      },
      devicesByAgent: { a: [], b: [device] },
    };
    const select = createActiveAgentSelector();
    const active = select(stateOf(snapshot));
    expect(active).toMatchObject({
      id: "b",
      online: true,
      notEndToEnd: true,
      activeSessionId: "s1",
      openSessionKey: "s0",
      typing: false,
      hasOlderMessages: true,
      model: "m1",
      reasoning: "high",
      picker,
      models: [{ id: "m1", label: "M1", provider: "p" }],
      devices: [device],
      pendingTelegramLogin: "tg",
      features: ["archive_list_v1"],
      leftOut: { models: 98_000, devices: 3, sessions: 49_000 },
    });
    // the records' own lists, so an unchanged agent hands the screens the same arrays; the models
    // are worked out once per picker, not on every drawing, and an unchanged record gives the same object
    expect(select(stateOf({ ...snapshot })).models).toBe(active.models);
    const state = stateOf(snapshot);
    expect(select(state)).toBe(select({ ...state, agents: [...state.agents] }));
    expect(active.messages).toBe(snapshot.messagesByAgent.b);
    expect(active.sessions).toBe(snapshot.detailsByAgent.b!.sessions);
    expect(selectActiveAgent({ ...snapshot, agents: [summary("a", true), summary("b", false)] }).online).toBe(false);
  });
});
