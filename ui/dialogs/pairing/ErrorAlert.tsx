// The error strip every tab shows its failure in.
import { AlertIcon } from "../../kit/lineIcons";

export function ErrorAlert({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <div className="orv-ps-alert is-error" role="alert">
      <AlertIcon size={15} />
      <span className="orv-pairing-alert-text">{text}</span>
    </div>
  );
}
