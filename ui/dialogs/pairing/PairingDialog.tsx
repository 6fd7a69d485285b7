// The modal in which the user adds an agent: QR login with the phone, transfer code, the local agent
// in one click, or a pasted link or ticket. It parses and validates locally and hands each target to
// its owner, who pairs it. Every tab's state lives here, so switching tabs keeps it.
import { useEffect, useMemo, useReducer, useRef, useState, type ReactNode } from "react";
import type { PairingTarget } from "../../connection/pairing/pairingInput";
import { generateQrLoginSession } from "../../connection/pairing/qrLogin";
import { useHost } from "../../kit/hostContext";
import { useLatest } from "../../kit/useLatest";
import { DialogFrame } from "../DialogFrame";
import { KeyIcon, LinkIcon, ProcessorIcon, QrCodeIcon, type LineIcon } from "../../kit/lineIcons";
import { CodeTab } from "./CodeTab";
import { deliverPairingTargets, failureMessage, formatPairingFailures, type PairingFailure } from "./deliverTargets";
import { LinkTab } from "./LinkTab";
import { FoundAgentCard, LocalTab } from "./LocalTab";
import { detectLocalAgent, hostLocalTicket, localPairingTarget, type DetectLocalFn, type IssueLocalTicketFn } from "./localAgent";
import { desktopDeviceName, relayPreset } from "./pairingFormat";
import { unencryptedRemoteUrl } from "./pairingSecurity";
import {
  codeTabReducer,
  INITIAL_CODE_TAB,
  INITIAL_LOCAL_TAB,
  initialQrTab,
  linkTabReducer,
  localTabReducer,
  qrTabReducer,
  type PairingRunAction,
} from "./pairingTabState";
import { startQrChannel, type QrSocketOpener } from "../../connection/pairing/qrChannel";
import { PlainWsConfirm } from "./SecurityAlerts";
import { QrTab } from "./QrTab";

export type PairingMode = "qr" | "code" | "localhost" | "link";

export const QR_LOGIN_TTL_MS = 120_000;

export interface PairingDialogProps {
  open?: boolean;
  onClose?: () => void;
  onPairedTarget: (target: PairingTarget) => Promise<unknown>;
  onPairedTargets?: (targets: PairingTarget[]) => Promise<unknown>;
  /** Agents of a QR login left unpaired after the dialog has gone; the owner shows them. */
  onPairingFailures?: (failures: PairingFailure[]) => void;
  deviceName?: string;
  initialMode?: PairingMode;
  initialLink?: string;
  openQrSocket?: QrSocketOpener;
  detectLocalDaruvaFn?: DetectLocalFn;
  issueLocalTicketFn?: IssueLocalTicketFn;
}

const TABS: { mode: PairingMode; icon: LineIcon; text: string }[] = [
  { mode: "qr", icon: QrCodeIcon, text: "QR с экрана" },
  { mode: "code", icon: KeyIcon, text: "Код переноса" },
  { mode: "localhost", icon: ProcessorIcon, text: "Localhost 1-Click" },
  { mode: "link", icon: LinkIcon, text: "Ссылка orv://" },
];

export function PairingDialog(props: PairingDialogProps) {
  const { open = true, onClose, initialMode = "qr", initialLink = "" } = props;
  const owner = useLatest(props);
  const host = useHost();
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const [activeTab, setActiveTab] = useState<PairingMode>(initialMode);
  const pairTarget = (target: PairingTarget) => owner.current.onPairedTarget(target);
  /** One tab's pairing: its error cleared, busy while it runs, any failure (building the target or
   *  pairing it) shown as that tab's error; the result lands in the tab that started it. */
  /** A "ws://" target outside the local network waiting for the user's confirmation. */
  const [plainWs, setPlainWs] = useState<{ url: string; confirm: () => void } | null>(null);
  const pairFromTab = async (
    target: () => PairingTarget | Promise<PairingTarget>,
    run: (action: PairingRunAction) => void,
    fallback: string,
    confirmed = false,
  ) => {
    run({ type: "error", error: null });
    setPlainWs(null);
    run({ type: "busy", busy: true });
    try {
      const built = await target();
      const url = unencryptedRemoteUrl(built);
      if (url !== null && !confirmed) {
        setPlainWs({ url, confirm: () => void pairFromTab(() => built, run, fallback, true) });
        return;
      }
      await pairTarget(built);
    } catch (error) {
      run({ type: "error", error: failureMessage(error, fallback) });
    } finally {
      run({ type: "busy", busy: false });
    }
  };

  const [code, codeStep] = useReducer(codeTabReducer, INITIAL_CODE_TAB);
  const [link, linkStep] = useReducer(linkTabReducer, { text: initialLink, error: null, busy: false });
  const [local, localStep] = useReducer(localTabReducer, INITIAL_LOCAL_TAB);
  const [qr, qrStep] = useReducer(qrTabReducer, undefined, () => initialQrTab(Date.now()));

  // ---- QR tab ----
  const { relay: qrRelay, refreshCount } = qr;
  const deviceName = props.deviceName?.trim() || desktopDeviceName();
  const session = useMemo(
    () => (open ? generateQrLoginSession({ relayUrls: [relayPreset(qrRelay).url], deviceName, platform: "desktop", ttlMs: QR_LOGIN_TTL_MS }) : null),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- refreshCount asks for a new session without changing anything else
    [open, qrRelay, deviceName, refreshCount],
  );

  useEffect(() => {
    if (!session) return;
    qrStep({ type: "tick", clockMs: Date.now() });
    const timer = setInterval(() => qrStep({ type: "tick", clockMs: Date.now() }), 1000);
    return () => clearInterval(timer);
  }, [session]);

  const qrShown = open && activeTab === "qr";
  useEffect(() => {
    if (!session || !qrShown) return;
    qrStep({ type: "channel_started" });
    return startQrChannel(
      session,
      {
        onWaiting: () => qrStep({ type: "status", status: "waiting" }),
        onFailed: (message, status) => qrStep({ type: "failed", error: message, status }),
        onAccepted: (targets) => {
          qrStep({ type: "status", status: "accepted" });
          void deliverPairingTargets(targets, {
            onPairedTarget: pairTarget,
            ...(owner.current.onPairedTargets && { onPairedTargets: (list: PairingTarget[]) => owner.current.onPairedTargets!(list) }),
          }).then((failures) => {
            if (failures.length === 0) return;
            if (mounted.current) {
              qrStep({ type: "failed", error: formatPairingFailures(failures), status: "error" });
            } else {
              owner.current.onPairingFailures?.(failures);
            }
          });
        },
      },
      owner.current.openQrSocket,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the channel belongs to the session, the tab and the dialog's being open, nothing else
  }, [session, qrShown]);

  // ---- local agent ----
  const runDetection = async () => {
    localStep({ type: "detect_started" });
    const { detection, error } = await detectLocalAgent(host, owner.current.detectLocalDaruvaFn);
    localStep({ type: "detected", detection, error });
  };
  const detectedOpen = useRef(false);
  useEffect(() => {
    if (!open) {
      detectedOpen.current = false;
      return;
    }
    if (detectedOpen.current) return;
    detectedOpen.current = true;
    void runDetection();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- each opening detects once; the detection reads the latest props through `owner`
  }, [open]);

  const connectLocal = () =>
    pairFromTab(
      () => localPairingTarget(local.detection, owner.current.issueLocalTicketFn ?? hostLocalTicket(host)),
      localStep,
      "Не удалось подключиться к локальному агенту",
    );

  if (!open || !session) return null;

  let content: ReactNode;
  switch (activeTab) {
    case "qr":
      content = (
        <QrTab
          session={session}
          relayId={qr.relay}
          onRelay={(relay) => qrStep({ type: "relay", relay })}
          status={qr.status}
          error={qr.error}
          // the last tick may be older than a session just made: it counts from its whole life
          remainingMs={Math.max(0, Math.min(QR_LOGIN_TTL_MS, session.exp - qr.clockMs))}
          onRefresh={() => qrStep({ type: "refresh" })}
        />
      );
      break;
    case "code":
      content = (
        <CodeTab
          code={code.code}
          onCode={(text) => codeStep({ type: "code", code: text })}
          relay={code.relay}
          onRelay={(relay) => codeStep({ type: "relay", relay })}
          customUrl={code.customUrl}
          onCustomUrl={(url) => codeStep({ type: "custom_url", url })}
          error={code.error}
          busy={code.busy}
          onSubmit={(target) => void pairFromTab(target, codeStep, "Неверный 8-значный код переноса")}
        />
      );
      break;
    case "localhost":
      content = (
        <LocalTab
          detection={local.detection}
          detecting={local.detecting}
          connecting={local.busy}
          error={local.error}
          onDetect={() => void runDetection()}
          onConnect={() => void connectLocal()}
        />
      );
      break;
    case "link":
      content = (
        <LinkTab
          text={link.text}
          onText={(text) => linkStep({ type: "text", text })}
          error={link.error}
          onError={(error) => linkStep({ type: "error", error })}
          busy={link.busy}
          onSubmit={(target) => void pairFromTab(target, linkStep, "Некорректная ссылка или JSON билета")}
        />
      );
      break;
    default: {
      const never: never = activeTab;
      throw new Error(`unknown pairing tab ${String(never)}`);
    }
  }

  return (
    <DialogFrame
      kind="modal"
      label="Подключение агента Orv Desktop"
      icon={<QrCodeIcon size={18} />}
      title="Подключить агента"
      subtitle="Выберите удобный способ сопряжения ПК с вашим Daruva-агентом"
      closeLabel="Закрыть окно подключения"
      onClose={onClose}
      tabs={{
        label: "Способы сопряжения",
        active: activeTab,
        onSelect: (mode) => {
          setActiveTab(mode);
          setPlainWs(null);
        },
        items: TABS.map(({ mode, icon: Icon, text }) => ({
          id: mode,
          content: (
            <>
              <Icon size={15} />
              {text}
              {mode === "localhost" && local.detection.found && <span className="orv-ps-badge tone-ok orv-pairing-found-badge">Найден</span>}
            </>
          ),
        })),
      }}
    >
      <div className="orv-ps-body">
        {activeTab !== "localhost" && local.detection.found && (
          <FoundAgentCard detection={local.detection} connecting={local.busy} onConnect={() => void connectLocal()} />
        )}
        {content}
        {plainWs && <PlainWsConfirm url={plainWs.url} onConfirm={plainWs.confirm} onCancel={() => setPlainWs(null)} />}
      </div>
    </DialogFrame>
  );
}
