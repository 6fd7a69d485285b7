// The one search row of the interface: a magnifier, a one-line text field and, while the text is not
// empty, an optional clear button. Each screen names its own classes and texts; what follows the
// field (a key chip, a match counter, step buttons) comes in as children.
import type { KeyboardEvent, ReactNode, Ref } from "react";
import { SearchIcon } from "./lineIcons";

export interface SearchFieldClear {
  className: string;
  /** The accessible name, when the button shows an icon rather than a word. */
  label?: string;
  content: ReactNode;
}

export interface SearchFieldProps {
  rowClass: string;
  iconClass?: string;
  iconSizePx: number;
  /** A colour for the magnifier where no class gives it one. */
  iconColor?: string;
  value: string;
  placeholder: string;
  /** The field's accessible name. */
  label?: string;
  /** Set together, they make the row a search landmark. */
  role?: "search";
  rowLabel?: string;
  inputRef?: Ref<HTMLInputElement>;
  onChange: (text: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  /** A button that empties the field, shown while it holds text. */
  clear?: SearchFieldClear;
  children?: ReactNode;
}

export function SearchField({
  rowClass,
  role,
  rowLabel,
  iconClass,
  iconSizePx,
  iconColor,
  inputRef,
  value,
  placeholder,
  label,
  onChange,
  onKeyDown,
  clear,
  children,
}: SearchFieldProps) {
  return (
    <div className={rowClass} role={role} aria-label={rowLabel}>
      <SearchIcon size={iconSizePx} className={iconClass} color={iconColor} />
      <input
        ref={inputRef}
        type="text"
        value={value}
        placeholder={placeholder}
        aria-label={label}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {clear && value !== "" && (
        <button type="button" className={clear.className} aria-label={clear.label} onClick={() => onChange("")}>
          {clear.content}
        </button>
      )}
      {children}
    </div>
  );
}
