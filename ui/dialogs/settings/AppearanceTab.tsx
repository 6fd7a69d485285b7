import { CheckIcon } from "../../kit/lineIcons";
import { FONTS, ICON_PREVIEW_NAMES, ICON_STYLES, THEMES } from "./appearanceTables";
import type { DesktopSettings } from "../../state/settings/desktopSettings";
import { tryUpdateSettings, type UpdateSettings } from "./settingsTypes";

export interface AppearanceTabProps {
  settings: DesktopSettings;
  onUpdateSettings: UpdateSettings;
}

const cardClass = (active: boolean) => (active ? "orv-choice-card is-active" : "orv-choice-card");
const accentCheck = (size: number) => <CheckIcon size={size} color="var(--orv-accent)" aria-hidden="true" />;

/**
 * Theme, interface font and icon style. A click hands the one changed key to the owner; the marks
 * follow the settings the owner draws the drawer with, so a refused write leaves them in place.
 */
export function AppearanceTab({ settings, onUpdateSettings }: AppearanceTabProps) {
  return (
    <>
      <section className="orv-ps-card">
        <h3 className="orv-ps-section-title">Тема оформления</h3>
        <div className="orv-theme-grid">
          {THEMES.map((theme) => (
            <button
              key={theme.id}
              type="button"
              className={cardClass(settings.theme === theme.id)}
              onClick={() => tryUpdateSettings(onUpdateSettings, { theme: theme.id })}
            >
              <span className="orv-swatch-row">
                {theme.swatches.map((colour) => (
                  <span key={colour} className="orv-swatch" style={{ background: colour }} />
                ))}
              </span>
              <strong style={{ fontSize: 13 }}>{theme.label}</strong>
              <span className="orv-ps-muted" style={{ fontSize: 11.5 }}>
                {theme.description}
              </span>
            </button>
          ))}
        </div>
      </section>

      <section className="orv-ps-card">
        <h3 className="orv-ps-section-title">Шрифт интерфейса</h3>
        <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
          {FONTS.map((font) => {
            const active = settings.font === font.id;
            return (
              <button key={font.id} type="button" className={cardClass(active)} onClick={() => tryUpdateSettings(onUpdateSettings, { font: font.id })}>
                <span className="orv-ps-card-row">
                  <strong style={{ fontSize: 13.5, fontFamily: font.cssFamily }}>{font.label}</strong>
                  {active && accentCheck(14)}
                </span>
                <span className="orv-ps-muted" style={{ fontSize: 12, fontFamily: font.cssFamily }}>
                  {font.sample}
                </span>
              </button>
            );
          })}
        </div>
      </section>

      <section className="orv-ps-card">
        <h3 className="orv-ps-section-title">Стиль 3D-иконок</h3>
        <div className="orv-icon-style-grid">
          {ICON_STYLES.map((style) => {
            const active = settings.iconStyle === style.id;
            return (
              <button key={style.id} type="button" className={cardClass(active)} onClick={() => tryUpdateSettings(onUpdateSettings, { iconStyle: style.id })}>
                <span className="orv-ps-card-row">
                  <strong style={{ fontSize: 12.5 }}>{style.label}</strong>
                  {active && accentCheck(13)}
                </span>
                <span className="orv-icon-preview-strip">
                  {ICON_PREVIEW_NAMES.map((name) => (
                    <img key={name} src={`/assets/${style.id}/${name}.png`} alt={name} loading="lazy" />
                  ))}
                </span>
                <span className="orv-ps-muted" style={{ fontSize: 11 }}>
                  {style.description}
                </span>
              </button>
            );
          })}
        </div>
      </section>
    </>
  );
}
