import { useState } from "react";
import type { LineIcon } from "./lineIcons";

export interface ThemedIconProps {
  /** The user's icon style: the folder of "/assets/<style>/<name>.png". */
  iconStyle: string;
  name: string;
  /** The line icon shown when the picture cannot be loaded. */
  fallback: LineIcon;
  size?: number;
  alt?: string;
}

/** A picture of the chosen icon style, replaced by its line icon when it fails to load. */
export function ThemedIcon({ iconStyle, name, fallback: Fallback, size = 18, alt = "" }: ThemedIconProps) {
  const src = `/assets/${iconStyle}/${name}.png`;
  // The address that failed; a new style or name is a new address and is tried again.
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  if (failedSrc === src) return <Fallback size={size} aria-hidden="true" />;
  return (
    <img
      src={src}
      alt={alt}
      width={size}
      height={size}
      style={{ width: size, height: size, objectFit: "contain", display: "block" }}
      onError={() => setFailedSrc(src)}
    />
  );
}
