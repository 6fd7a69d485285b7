// The frame every drawer and modal dialog of the main window shares: the backdrop (a click on it
// closes), the panel, the header with icon, title, subtitle and close button, an optional tab strip
// (`FrameTabStrip`), and Escape anywhere in the window. The dialog renders its body inside.
import { useEffect, useEffectEvent, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { CrossIcon } from "../kit/lineIcons";
import { FrameTabStrip, type FrameTabStripProps } from "./FrameTabStrip";

export interface DialogFrameProps<Id extends string> {
  /** A drawer at the window's right edge or a modal in its middle. */
  kind: "drawer" | "modal";
  /** Further classes of the panel. */
  panelClass?: string;
  label: string;
  icon: ReactNode;
  title: string;
  subtitle: ReactNode;
  closeLabel: string;
  /** Without it the dialog has no close button and neither Escape nor the backdrop closes it. */
  onClose?: () => void;
  /** What Escape does instead of closing. */
  onEscape?: () => void;
  /** Keys pressed inside the dialog. */
  onKeyDown?: (event: ReactKeyboardEvent) => void;
  /** Between the header and the tab strip. */
  beforeTabs?: ReactNode;
  tabs?: FrameTabStripProps<Id>;
  children: ReactNode;
}

export function DialogFrame<Id extends string>(props: DialogFrameProps<Id>) {
  const { onClose, tabs } = props;
  const escape = useEffectEvent(() => (props.onEscape ?? onClose)?.());
  const closable = onClose !== undefined;

  // The press travels on to the workspace's own keys.
  useEffect(() => {
    if (!closable) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      escape();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [closable]);

  const drawer = props.kind === "drawer";
  const panelClass = `${drawer ? "orv-ps-drawer" : "orv-ps-modal"}${props.panelClass ? ` ${props.panelClass}` : ""}`;
  const panelContent = (
    <>
      <header className="orv-ps-header">
        <div className="orv-ps-header-title">
          <div className="orv-ps-header-icon">{props.icon}</div>
          <div>
            <h2>{props.title}</h2>
            <p className="orv-ps-header-subtitle">{props.subtitle}</p>
          </div>
        </div>
        {onClose && (
          <button type="button" className="orv-ps-close-btn" aria-label={props.closeLabel} onClick={onClose}>
            <CrossIcon size={16} aria-hidden="true" />
          </button>
        )}
      </header>
      {props.beforeTabs}
      {tabs && <FrameTabStrip label={tabs.label} items={tabs.items} active={tabs.active} onSelect={tabs.onSelect} />}
      {props.children}
    </>
  );
  const stop = (event: { stopPropagation(): void }) => event.stopPropagation();
  return (
    <div
      className={drawer ? "orv-ps-drawer-backdrop" : "orv-ps-backdrop"}
      role="dialog"
      aria-modal="true"
      aria-label={props.label}
      onClick={() => onClose?.()}
      onKeyDown={props.onKeyDown}
    >
      {drawer ? (
        <aside className={panelClass} onClick={stop}>
          {panelContent}
        </aside>
      ) : (
        <div className={panelClass} onClick={stop}>
          {panelContent}
        </div>
      )}
    </div>
  );
}
