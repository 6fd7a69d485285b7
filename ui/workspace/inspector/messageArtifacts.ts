// Artifacts of chat messages: one per code or table block of the message's markdown. The bubble's
// code and table cards hand over the same record for their block, so the inspector's chip of a
// card and the artifact list agree on ids, kinds and titles. A message gives at most as many as
// its bubble draws cards, and is read once: the list is kept per message record.
import { BUBBLE_CARD_LIMIT, parseBubbleBlocks } from "../stream/bubbleBounds";
import type { ArtifactKind, InspectorArtifact } from "./inspectorRecords";
import type { MarkdownBlock } from "../text/markdownBlocks";

/** What artifact extraction reads of a message. */
export interface ArtifactSourceMessage {
  id: string;
  text: string;
  createdAt?: number;
}

export const CODE_ARTIFACT_TITLE = "Фрагмент кода";
export const TABLE_ARTIFACT_TITLE = "Таблица";
export const MESSAGE_ARTIFACT_TITLE = "Сообщение в инспекторе";

/** The whole message as a markdown artifact (the context menu's and a shortened bubble's "Открыть в инспекторе"). */
export function messageTextArtifact(message: ArtifactSourceMessage): InspectorArtifact {
  return { id: `art-msg-${message.id}`, kind: "markdown", title: MESSAGE_ARTIFACT_TITLE, content: message.text, createdAt: message.createdAt };
}

const INFO_KINDS: ReadonlySet<ArtifactKind> = new Set<ArtifactKind>(["diff", "html", "svg"]);

function codeKind(info: string | undefined): ArtifactKind {
  return info !== undefined && INFO_KINDS.has(info as ArtifactKind) ? (info as ArtifactKind) : "code";
}

/** The title of a table card: "Таблица: " and the first header, or "Таблица" when that is empty. */
export function tableArtifactTitle(headers: readonly string[]): string {
  const first = headers[0] ?? "";
  return first === "" ? TABLE_ARTIFACT_TITLE : `${TABLE_ARTIFACT_TITLE}: ${first}`;
}

/**
 * The artifact of one block of a message, `blockIndex` being its position among all the message's
 * blocks from 0; null for blocks that are no artifact (paragraphs, headings, quotes, lists).
 */
export function blockArtifact(message: ArtifactSourceMessage, block: MarkdownBlock, blockIndex: number): InspectorArtifact | null {
  if (block.type === "code") {
    const artifact: InspectorArtifact = {
      id: `art-code-${message.id}-${blockIndex}`,
      kind: codeKind(block.info),
      title: block.info ?? CODE_ARTIFACT_TITLE,
      content: block.code,
      createdAt: message.createdAt,
    };
    if (block.info !== undefined) artifact.language = block.info;
    return artifact;
  }
  if (block.type === "table") {
    return {
      id: `art-table-${message.id}-${blockIndex}`,
      kind: "table",
      title: tableArtifactTitle(block.headers),
      content: block.rawMarkdown,
      createdAt: message.createdAt,
    };
  }
  return null;
}

/**
 * The artifacts of one message, in block order: those of the cards its bubble draws (at most
 * BUBBLE_CARD_LIMIT, among the blocks a bubble parses).
 */
export function messageArtifacts(message: ArtifactSourceMessage, blocks = parseBubbleBlocks(message.text)): InspectorArtifact[] {
  const artifacts: InspectorArtifact[] = [];
  for (let index = 0; index < blocks.length && artifacts.length < BUBBLE_CARD_LIMIT; index += 1) {
    const artifact = blockArtifact(message, blocks[index] as MarkdownBlock, index);
    if (artifact !== null) artifacts.push(artifact);
  }
  return artifacts;
}

/** The artifacts of every message, in message order; never fails. */
export type ArtifactExtractor = (messages: readonly ArtifactSourceMessage[]) => InspectorArtifact[];

/** The artifacts of the many messages that have none: one shared empty list. */
const NO_ARTIFACTS: readonly InspectorArtifact[] = Object.freeze([]);

/**
 * An extractor that remembers each message record's artifacts, so a new snapshot that keeps a
 * message's record does not read its text again. One per window; the records are held weakly.
 */
export function createArtifactExtractor(): ArtifactExtractor {
  const extracted = new WeakMap<ArtifactSourceMessage, readonly InspectorArtifact[]>();
  return (messages) => {
    const all: InspectorArtifact[] = [];
    for (const message of messages) {
      let artifacts = extracted.get(message);
      if (artifacts === undefined) {
        const found = messageArtifacts(message);
        // kept as long as the message: most have none and share one empty list, the others keep a
        // list of their exact length rather than one with room to grow
        artifacts = found.length === 0 ? NO_ARTIFACTS : found.slice();
        extracted.set(message, artifacts);
      }
      all.push(...artifacts);
    }
    return all;
  };
}
