// What the inspector's panes share with its frame: the shown artifact's actions, the copied marker,
// the save toast and whether a save is under way (one at a time: its dialog is modal).
import type { InspectorTab } from "./inspectorTexts";
import type { SaveResult } from "./saveArtifact";

export interface InspectorActions {
  copiedKey: string | null;
  /** A save is under way: the save buttons wait for it, and another save does nothing. */
  saving: boolean;
  copy(key: string, text: string): void;
  saveShown(): void;
  runSave(save: () => Promise<SaveResult>, savedText: string): void;
  changeTab(tab: InspectorTab): void;
}
