// The modal in which the user adds an agent: QR login with the phone, transfer code, the local agent
// in one click, or a pasted link or ticket. It parses and validates locally and hands each target to
// its owner, who pairs it. Every tab's state lives here, so switching tabs keeps it.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { PairingTarget } from "../../connection/pairingInput";
import { generateQrLoginSession } from "../../connection/qrLogin";
import type { WebSocketLike } from "../../connection/webSocket";
import { DialogFrame } from "../DialogFrame";
import { KeyIcon, LinkIcon, ProcessorIcon, QrCodeIcon, type LineIcon } from "../../workspace/lineIcons";
import { CodeTab } from "./CodeTab";
import { deliverPairingTargets, failureMessage, formatPairingFailures, type PairingFailure } from "./deliverTargets";
import { LinkTab } from "./LinkTab";
import { FoundAgentCard, LocalTab } from "./LocalTab";
import {
  LOCAL_AGENT_NOT_FOUND, detectLocalAgent, localPairingTarget,
  type DetectLocalFn, type IssueLocalTicketFn, type LocalAgentDetection,
} from "./localAgent";
import { desktopDeviceName, relayPreset } from "./pairingFormat";
import { unencryptedRemoteUrl } from "./pairingSecurity";
import { startQrChannel, type QrChannelStatus } from "./qrChannel";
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
  openQrSocket?: (url: string) => WebSocketLike;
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
  const owner = useRef(props);
  owner.current = props;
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
    setBusy: (busy: boolean) => void,
    setError: (error: string | null) => void,
    fallback: string,
    confirmed = false,
  ) => {
    setError(null);
    setPlainWs(null);
    setBusy(true);
    try {
      const built = await target();
      const url = unencryptedRemoteUrl(built);
      if (url !== null && !confirmed) {
        setPlainWs({ url, confirm: () => void pairFromTab(() => built, setBusy, setError, fallback, true) });
        return;
      }
      await pairTarget(built);
    } catch (error) {
      setError(failureMessage(error, fallback));
    } finally {
      setBusy(false);
    }
  };

  // ---- code tab ----
  const [transferCode, setTransferCode] = useState("");
  const [codeRelay, setCodeRelay] = useState("ru");
  const [customRelayUrl, setCustomRelayUrl] = useState("wss://");
  const [codeError, setCodeError] = useState<string | null>(null);
  const [codeBusy, setCodeBusy] = useState(false);

  // ---- link tab ----
  const [linkText, setLinkText] = useState(initialLink);
  const [linkError, setLinkError] = useState<string | null>(null);
  const [linkBusy, setLinkBusy] = useState(false);

  // ---- QR tab ----
  const [qrRelay, setQrRelay] = useState("ru");
  const [refreshCount, setRefreshCount] = useState(0);
  const [qrStatus, setQrStatus] = useState<QrChannelStatus>("connecting");
  const [qrError, setQrError] = useState<string | null>(null);
  const [clockMs, setClockMs] = useState(() => Date.now());
  const deviceName = props.deviceName?.trim() || desktopDeviceName();
  const session = useMemo(
    () => (open ? generateQrLoginSession({ relayUrls: [relayPreset(qrRelay).url], deviceName, platform: "desktop", ttlMs: QR_LOGIN_TTL_MS }) : null),
    // refreshCount asks for a new session without changing anything else.
    [open, qrRelay, deviceName, refreshCount],
  );

  useEffect(() => {
    if (!session) return;
    setClockMs(Date.now());
    const timer = setInterval(() => setClockMs(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [session]);

  const qrShown = open && activeTab === "qr";
  useEffect(() => {
    if (!session || !qrShown) return;
    setQrStatus("connecting");
    setQrError(null);
    return startQrChannel(
      session,
      {
        onWaiting: () => setQrStatus("waiting"),
        onFailed: (message, status) => {
          setQrError(message);
          setQrStatus(status);
        },
        onAccepted: (targets) => {
          setQrStatus("accepted");
          void deliverPairingTargets(targets, {
            onPairedTarget: pairTarget,
            ...(owner.current.onPairedTargets && { onPairedTargets: (list: PairingTarget[]) => owner.current.onPairedTargets!(list) }),
          }).then((failures) => {
            if (failures.length === 0) return;
            if (mounted.current) {
              setQrError(formatPairingFailures(failures));
              setQrStatus("error");
            } else {
              owner.current.onPairingFailures?.(failures);
            }
          });
        },
      },
      owner.current.openQrSocket,
    );
    // The channel belongs to the session, the tab and the dialog's being open, nothing else.
  }, [session, qrShown]);

  // ---- local agent ----
  const [localDetection, setLocalDetection] = useState<LocalAgentDetection>(LOCAL_AGENT_NOT_FOUND);
  const [localDetecting, setLocalDetecting] = useState(false);
  const [localConnecting, setLocalConnecting] = useState(false);
  const [localError, setLocalError] = useState<string | null>(null);

  const runDetection = async () => {
    setLocalDetecting(true);
    setLocalError(null);
    const { detection, error } = await detectLocalAgent(owner.current.detectLocalDaruvaFn);
    setLocalDetection(detection);
    if (error !== undefined) setLocalError(error);
    setLocalDetecting(false);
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
  }, [open]);

  const connectLocal = () =>
    pairFromTab(
      () => localPairingTarget(localDetection, owner.current.issueLocalTicketFn),
      setLocalConnecting,
      setLocalError,
      "Не удалось подключиться к локальному агенту",
    );

  if (!open || !session) return null;

  let content: ReactNode;
  switch (activeTab) {
    case "qr":
      content = (
        <QrTab
          session={session}
          relayId={qrRelay}
          onRelay={setQrRelay}
          status={qrStatus}
          error={qrError}
          remainingMs={Math.max(0, session.exp - clockMs)}
          onRefresh={() => setRefreshCount((count) => count + 1)}
        />
      );
      break;
    case "code":
      content = (
        <CodeTab
          code={transferCode}
          onCode={(text) => {
            setTransferCode(text);
            setCodeError(null);
          }}
          relay={codeRelay}
          onRelay={setCodeRelay}
          customUrl={customRelayUrl}
          onCustomUrl={setCustomRelayUrl}
          error={codeError}
          busy={codeBusy}
          onSubmit={(target) => void pairFromTab(target, setCodeBusy, setCodeError, "Неверный 8-значный код переноса")}
        />
      );
      break;
    case "localhost":
      content = (
        <LocalTab
          detection={localDetection}
          detecting={localDetecting}
          connecting={localConnecting}
          error={localError}
          onDetect={() => void runDetection()}
          onConnect={() => void connectLocal()}
        />
      );
      break;
    case "link":
      content = (
        <LinkTab
          text={linkText}
          onText={(text) => {
            setLinkText(text);
            setLinkError(null);
          }}
          error={linkError}
          onError={setLinkError}
          busy={linkBusy}
          onSubmit={(target) => void pairFromTab(target, setLinkBusy, setLinkError, "Некорректная ссылка или JSON билета")}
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
              {mode === "localhost" && localDetection.found && <span className="orv-ps-badge tone-ok orv-pairing-found-badge">Найден</span>}
            </>
          ),
        })),
      }}
    >
      <div className="orv-ps-body">
        {activeTab !== "localhost" && localDetection.found && (
          <FoundAgentCard detection={localDetection} connecting={localConnecting} onConnect={() => void connectLocal()} />
        )}
        {content}
        {plainWs && <PlainWsConfirm url={plainWs.url} onConfirm={plainWs.confirm} onCancel={() => setPlainWs(null)} />}
      </div>
    </DialogFrame>
  );
}
