// Bench page: mounts the inspector's code tab, or the same lines as plain text rows, and measures
// mount to first paint (the second animation frame after a synchronous render).
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../../../ui/styles/index.css";
import { ArtifactInspector } from "../../../ui/workspace/inspector/ArtifactInspector";
import { HostContext } from "../../../ui/kit/hostContext";
import { pageHost } from "../../../tests/support/pageHost";

const container = document.getElementById("root") as HTMLElement;
const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

function PlainRows({ lines }: { lines: string[] }) {
  return (
    <div style={{ whiteSpace: "pre", fontFamily: "monospace", overflow: "auto", height: "100%" }}>
      {lines.map((line, i) => (
        <div key={i}>{line}</div>
      ))}
    </div>
  );
}

async function measure(text: string, mode: "inspector" | "plain"): Promise<number> {
  const root = createRoot(container);
  const start = performance.now();
  flushSync(() => {
    root.render(
      mode === "inspector" ? (
        <HostContext.Provider value={pageHost()}>
          <ArtifactInspector artifacts={[{ id: "a", kind: "code", title: "big.ts", language: "ts", content: text, createdAt: 1 }]} onClose={() => {}} />
        </HostContext.Provider>
      ) : (
        <PlainRows lines={text.split("\n")} />
      ),
    );
  });
  await nextPaint();
  const elapsed = performance.now() - start;
  root.unmount();
  await nextPaint();
  return elapsed;
}

(window as unknown as { measure: typeof measure }).measure = measure;
