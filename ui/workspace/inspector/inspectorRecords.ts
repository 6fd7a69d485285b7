// Records the inspector shows and the workspace hands around: artifacts, session files and tasks.

export type ArtifactKind = "code" | "diff" | "table" | "html" | "svg" | "markdown" | "image" | "pdf";

/** One item the artifact inspector can show. */
export interface InspectorArtifact {
  /** Unique among the artifacts offered at one time. */
  id: string;
  kind: ArtifactKind;
  title: string;
  /** The text for text kinds; for image and pdf an address the view loads. */
  content: string;
  /** Language name or fence info text as the author wrote it. */
  language?: string;
  filePath?: string;
  mime?: string;
  /** Milliseconds since 1970; absent when the message it comes from has no time. */
  createdAt?: number;
}

/** One file of the open session, as the agent's archive reports it. */
export interface SessionFile {
  id: string;
  name: string;
  mime: string;
  sizeBytes: number;
  direction: "in" | "out";
  createdAt: number;
  sha256?: string;
  localPath?: string;
}

/** The inspector's tabs that an artifact can open on. */
export type ArtifactOpeningTab = "preview" | "code";
