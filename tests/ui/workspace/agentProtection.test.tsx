// @vitest-environment jsdom
// An agent that is not end-to-end encrypted says so wherever its connection shows: its rail tab, the
// header beside the transport pill, and the devices tab of the settings.
import { afterEach, describe, expect, it, vi } from "vitest";
import { DevicesTab } from "../../../ui/dialogs/settings/DevicesTab";
import type { ShownDevice } from "../../../ui/dialogs/settings/deviceList";
import { DrawerStateProvider } from "../../../ui/dialogs/settings/drawerState";
import type { AgentSummary } from "../../../ui/state/viewRecords";
import { AgentRail } from "../../../ui/workspace/chrome/AgentRail";
import { ChatHeader } from "../../../ui/workspace/chrome/ChatHeader";
import { $, $$, mount, type Mounted } from "./domHarness";

const LABEL = "без сквозного шифрования";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

const agent = (id: string, notEndToEnd: boolean): AgentSummary => ({
  id,
  name: `Agent ${id}`,
  online: true,
  unreadCount: 0,
  pendingApprovals: 0,
  transport: "relay-ru",
  latencyMs: 40,
  ...(notEndToEnd && { notEndToEnd: true }),
});

const header = (summary: AgentSummary | null, sessionTitle?: string) => (
  <ChatHeader
    agent={summary}
    sessionTitle={sessionTitle}
    iconStyle="icons3d"
    sidebarOpen
    inspectorOpen={false}
    liveVoiceActive={false}
    onToggleSidebar={vi.fn()}
    onOpenModelPicker={vi.fn()}
    onToggleLiveVoice={vi.fn()}
    onOpenSearch={vi.fn()}
    onToggleInspector={vi.fn()}
    onOpenCommandPalette={vi.fn()}
  />
);

const device = (deviceId: string, isCurrent: boolean): ShownDevice => ({ deviceId, name: deviceId, isCurrent, platform: "linux", lastSeenAt: 0, pairedAt: 0 });

describe("an agent without end-to-end encryption", () => {
  it("is marked on its own rail tab only, in the mark and the tab's tooltip", () => {
    mounted = mount(
      <AgentRail
        agents={[agent("plain", true), agent("sealed", false)]}
        activeAgentId="plain"
        iconStyle="icons3d"
        onSelectAgent={vi.fn()}
        onDropFilesOnAgent={vi.fn()}
        onOpenPairing={vi.fn()}
        onOpenChannels={vi.fn()}
        onOpenSettings={vi.fn()}
      />,
    );
    const [plain, sealed] = $$(mounted.container, ".orv-rail-item");
    expect(plain!.title).toBe(`Agent plain · Relay RU · 40 мс · ${LABEL} (⌘1) — перетащите файлы сюда`);
    expect($(plain!, ".orv-rail-protection").title).toBe(LABEL);
    expect(sealed!.title).not.toContain(LABEL);
    expect(sealed!.querySelector(".orv-rail-protection")).toBeNull();
  });

  it("shows a pill under the agent's name, beside the session title, and none once the agent is end to end", () => {
    mounted = mount(header(agent("plain", true), "main"));
    const pill = $(mounted.container, ".orv-header-title-wrap.has-protection .orv-header-protection-row .orv-protection-pill");
    expect(pill.textContent).toBe(LABEL);
    expect(pill.title).toContain("сменит ключ");
    expect(pill.previousElementSibling?.textContent).toBe("main");
    mounted.rerender(header(agent("plain", true)));
    expect($(mounted.container, ".orv-header-protection-row").children).toHaveLength(1);
    mounted.rerender(header(agent("plain", false), "main"));
    expect(mounted.container.querySelector(".orv-protection-pill")).toBeNull();
    expect($(mounted.container, ".orv-header-title-wrap").className).toBe("orv-header-title-wrap");
    expect($(mounted.container, ".orv-header-session-title").textContent).toBe("main");
    mounted.rerender(header(null));
    expect(mounted.container.querySelector(".orv-protection-pill")).toBeNull();
  });

  it("is said in the devices tab, above the list and on this computer's row, also with no list yet", () => {
    const tab = (devices: ShownDevice[], notEndToEnd?: boolean) => (
      <DrawerStateProvider>
        <DevicesTab devices={devices} notEndToEnd={notEndToEnd} />
      </DrawerStateProvider>
    );
    mounted = mount(tab([device("me", true), device("phone", false)], true));
    expect($(mounted.container, ".orv-devices-protection").textContent).toContain(`Агент ${LABEL}.`);
    const badges = $$(mounted.container, ".orv-ps-badge.tone-caution");
    expect(badges.map((badge) => [badge.textContent, badge.closest(".orv-device-row")?.classList.contains("is-current")])).toEqual([[LABEL, true]]);
    mounted.rerender(tab([], true));
    expect(mounted.container.querySelector(".orv-devices-protection")).not.toBeNull();
    mounted.rerender(tab([device("me", true)]));
    expect(mounted.container.textContent).not.toContain(LABEL);
  });
});
