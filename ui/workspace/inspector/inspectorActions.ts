// What the inspector's panes share with its frame: the shown artifact's actions, the copied marker
// and the save toast.
import type { InspectorTab } from "./inspectorTexts";
import type { SaveResult } from "./saveArtifact";

export interface InspectorActions {
  copiedKey: string | null;
  copy(key: string, text: string): void;
  saveShown(): void;
  runSave(save: () => Promise<SaveResult>, savedText: string): void;
  changeTab(tab: InspectorTab): void;
}
