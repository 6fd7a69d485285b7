// The head row that the security tab's cards share: an icon and a title over a muted line on the
// left, a settings switch on the right.
import type { ReactNode } from "react";
import type { LineIcon } from "../../kit/lineIcons";

export interface SwitchCardHeadProps {
  icon: LineIcon;
  title: string;
  description: ReactNode;
  switchLabel: string;
  on: boolean;
  onToggle(): void;
}

export function SwitchCardHead({ icon: Icon, title, description, switchLabel, on, onToggle }: SwitchCardHeadProps) {
  return (
    <div className="orv-ps-card-row">
      <div className="orv-settings-row-text">
        <h3 className="orv-ps-section-title orv-settings-card-title">
          <Icon size={15} color="var(--orv-accent)" aria-hidden="true" />
          {title}
        </h3>
        <p className="orv-ps-muted">{description}</p>
      </div>
      <button type="button" role="switch" aria-checked={on} aria-label={switchLabel} className={`orv-switch${on ? " is-on" : ""}`} onClick={onToggle} />
    </div>
  );
}
