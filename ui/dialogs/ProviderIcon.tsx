import { useState } from "react";
import { providerIconPath } from "./modelPickerHelpers";

/** The provider's tile: its picture, or its first two letters ("AI" without a name) when that fails. */
export function ProviderIcon({ provider }: { provider: string }) {
  const path = providerIconPath(provider);
  // A failure belongs to one path: a provider with another picture tries again.
  const [failedPath, setFailedPath] = useState<string | null>(null);
  const letters = Array.from(provider).slice(0, 2).join("").toUpperCase() || "AI";
  return (
    <span className="orv-provider-icon" title={provider}>
      {failedPath === path ? letters : <img src={path} alt={provider} onError={() => setFailedPath(path)} />}
    </span>
  );
}
