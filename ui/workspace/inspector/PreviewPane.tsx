// The preview tab: HTML and SVG in an empty-sandbox frame, Markdown as formatted text, images with
// zoom, PDF in an embedded viewer; other kinds point to the code tab and offer the previewable ones.
import { Fragment, memo, useMemo, type ReactNode } from "react";
import { pageObjectUrls } from "../../state/media/objectUrls";
import type { InspectorArtifact } from "./inspectorRecords";
import { CodeIcon, DownloadIcon, EyeIcon, ImageFileIcon, MaximizeIcon, ShieldIcon, ZoomInIcon, ZoomOutIcon } from "../../kit/lineIcons";
import { parseMarkdownBlocks, type MarkdownBlock } from "../text/markdownBlocks";
import { parseInlineMarkdown } from "../text/markdownInline";
import { buildPreviewDocument } from "../text/sandboxDocument";
import { useHostFileUrl } from "../stream/hostFileUrl";
import { useDrawnPicture } from "../stream/drawnPicture";
import type { PictureSize } from "../../state/media/pictureHeader";
import { mayShowAsPicture } from "../../state/media/attachmentViews";
import type { InspectorActions } from "./inspectorActions";
import { isHostPath, trustedPreviewSource, type ReadChunk } from "./artifactBytes";
import { CopyButton, WideTable } from "./CodePane";
import { EmptyState } from "./EmptyState";
import { IMAGE_ZOOM_STEPS, PREVIEW_KINDS, sandboxNotes, type ImageZoom } from "./inspectorTexts";
import { displayName } from "../../state/displayName";
import { FileNameLabel } from "../../kit/FileNameLabel";

export const PDF_VIEWER_MISSING = "Это окно не показывает PDF встроенно — сохраните файл и откройте его в программе просмотра.";

/** Inline Markdown as React runs; links open outside the pane and pass no opener or referrer. */
export function renderInlineMarkdown(text: string): ReactNode[] {
  return parseInlineMarkdown(text).map((token, index) => {
    switch (token.type) {
      case "code":
        return (
          <code key={index} className="orv-ins-md-inline-code">
            {token.text}
          </code>
        );
      case "bold":
        return <strong key={index}>{token.text}</strong>;
      case "italic":
        return <em key={index}>{token.text}</em>;
      case "link":
        return token.href ? (
          <a key={index} className="orv-ins-md-link" href={token.href} target="_blank" rel="noopener noreferrer">
            {token.text}
          </a>
        ) : (
          <Fragment key={index}>{token.text}</Fragment>
        );
      case "text":
        return <Fragment key={index}>{token.text}</Fragment>;
      default: {
        const never: never = token;
        return never;
      }
    }
  });
}

function MarkdownBlockView({ block }: { block: MarkdownBlock }) {
  switch (block.type) {
    case "heading": {
      const level = Math.min(6, Math.max(1, block.level));
      const Tag = `h${level}` as "h1";
      return <Tag className={`orv-ins-md-h orv-ins-md-h${level}`}>{renderInlineMarkdown(block.text)}</Tag>;
    }
    case "paragraph":
      return <p className="orv-ins-md-p">{renderInlineMarkdown(block.text)}</p>;
    case "blockquote":
      return <blockquote className="orv-ins-md-quote">{renderInlineMarkdown(block.text)}</blockquote>;
    case "list": {
      const items = block.items.map((item, index) => <li key={index}>{renderInlineMarkdown(item)}</li>);
      return block.ordered ? <ol className="orv-ins-md-list">{items}</ol> : <ul className="orv-ins-md-list">{items}</ul>;
    }
    case "code":
      return <pre className="orv-ins-md-pre">{block.code}</pre>;
    case "table":
      return (
        <div className="orv-ins-md-table-wrap">
          <WideTable table={block} numbered={false} />
        </div>
      );
    default:
      return null;
  }
}

const MarkdownArticle = memo(function MarkdownArticle({ content }: { content: string }) {
  const blocks = useMemo(() => parseMarkdownBlocks(content), [content]);
  return (
    <article className="orv-ins-md-preview">
      {blocks.map((block, index) => (
        <MarkdownBlockView key={index} block={block} />
      ))}
    </article>
  );
});

function SaveButton({ actions, label }: { actions: InspectorActions; label: string }) {
  return (
    <button type="button" className="orv-ins-action-btn is-primary" disabled={actions.saving} onClick={actions.saveShown}>
      <DownloadIcon size={13} aria-hidden />
      {label}
    </button>
  );
}

function TitledToolbar({ badge, artifact, children }: { badge: string; artifact: InspectorArtifact; children: ReactNode }) {
  return (
    <div className="orv-ins-toolbar">
      <div className="orv-ins-toolbar-meta">
        <span className="orv-ins-lang-badge">{badge}</span>
        <FileNameLabel className="orv-ins-artifact-name" name={displayName(artifact.title)} title={displayName(artifact.title)} />
      </div>
      <div className="orv-ins-toolbar-actions">{children}</div>
    </div>
  );
}

function pdfViewerMissing(): boolean {
  return (globalThis.navigator as { pdfViewerEnabled?: boolean } | undefined)?.pdfViewerEnabled === false;
}

interface PreviewPaneProps {
  artifact: InspectorArtifact | null;
  artifacts: readonly InspectorArtifact[];
  zoom: ImageZoom;
  onZoom(zoom: ImageZoom): void;
  actions: InspectorActions;
  onSelectArtifact?: (artifact: InspectorArtifact) => void;
  /** The host's file reads, where the page runs inside the host: an image or PDF there is read through them. */
  readChunk?: ReadChunk;
}

function SandboxPreview({ artifact, kind, actions }: { artifact: InspectorArtifact; kind: "html" | "svg"; actions: InspectorActions }) {
  const doc = useMemo(() => buildPreviewDocument(artifact.content, kind), [artifact.content, kind]);
  const blocked = doc.strippedScripts + doc.strippedHandlers + doc.strippedExternalLinks;
  return (
    <div className="orv-ins-pane" data-pane="preview">
      <div className="orv-ins-toolbar">
        <span className="orv-ins-sandbox-banner">
          <ShieldIcon size={14} aria-hidden />
          Песочница активна (без скриптов и сети)
          {blocked > 0 && <span className="orv-ins-sandbox-stripped">Заблокировано: {blocked}</span>}
          {sandboxNotes(doc).map((note) => (
            <span key={note} className="orv-ins-sandbox-stripped">
              {note}
            </span>
          ))}
        </span>
        <div className="orv-ins-toolbar-actions">
          <button type="button" className="orv-ins-action-btn" onClick={() => actions.changeTab("code")}>
            <CodeIcon size={13} aria-hidden />
            Исходник
          </button>
          <SaveButton actions={actions} label="Сохранить" />
        </div>
      </div>
      <div className="orv-ins-sandbox-wrap">
        <iframe className="orv-ins-sandbox-frame" title={artifact.title} sandbox="" srcDoc={doc.srcDoc} />
      </div>
    </div>
  );
}

/** An image or PDF whose source the page does not trust: nothing loads, the bytes can still be saved. */
function UntrustedSource({ artifact, actions, label }: { artifact: InspectorArtifact; actions: InspectorActions; label: string }) {
  return (
    <EmptyState icon={ImageFileIcon} title="Источник не показывается" after={<SaveButton actions={actions} label={label} />}>
      Файл «<bdi>{displayName(artifact.title)}</bdi>» не из памяти страницы и не из её ресурсов, поэтому здесь не открывается.
    </EmptyState>
  );
}

/** The host file an image or PDF artifact names, read into the page to be shown; none for any other artifact. */
function hostFileOf(artifact: InspectorArtifact | null): { path?: string; mime: string } {
  if (artifact === null || (artifact.kind !== "image" && artifact.kind !== "pdf") || !isHostPath(artifact.content)) return { mime: "" };
  if (artifact.kind === "image" && !mayShowAsPicture(artifact.content)) return { mime: "" };
  return { path: artifact.content, mime: artifact.kind === "pdf" ? "application/pdf" : artifact.mime || "image/png" };
}

/**
 * The box a picture of the preview is drawn in, in CSS pixels: its stage is never wider than the
 * window, and a zoom step is that share of the stage's width; the height follows the picture.
 */
function previewPictureBox(zoom: ImageZoom): PictureSize {
  const stageWidthPx = Math.max(1, window.innerWidth);
  return { widthPx: zoom === "fit" ? stageWidthPx : Math.ceil((stageWidthPx * zoom) / 100), heightPx: Number.MAX_SAFE_INTEGER };
}

export function PreviewPane({ artifact, artifacts, zoom, onZoom, actions, onSelectArtifact, readChunk }: PreviewPaneProps) {
  const previewable = useMemo(() => artifacts.filter((item) => PREVIEW_KINDS.has(item.kind)), [artifacts]);
  const hostFile = hostFileOf(artifact);
  // a picture of this computer is decoded at the size it is shown at; only one the engine cannot
  // scale (an animation, one no larger than its box) is read whole into an address of its own
  const picturePath = artifact?.kind === "image" ? hostFile.path : undefined;
  const drawn = useDrawnPicture(picturePath, hostFile.mime, readChunk, previewPictureBox(zoom));
  const hostAddress = useHostFileUrl(picturePath === undefined || drawn.kind === "whole" ? hostFile.path : undefined, hostFile.mime, readChunk);
  if (artifact === null) {
    return (
      <div className="orv-ins-pane">
        <EmptyState icon={EyeIcon} title="Нет артефакта для превью">
          Здесь отображаются HTML/SVG-схемы в изолированной песочнице, Markdown-документы, изображения и PDF.
        </EmptyState>
      </div>
    );
  }
  switch (artifact.kind) {
    case "html":
    case "svg":
      return <SandboxPreview key={artifact.id} artifact={artifact} kind={artifact.kind} actions={actions} />;
    case "markdown":
      return (
        <div className="orv-ins-pane" data-pane="preview">
          <TitledToolbar badge="MARKDOWN" artifact={artifact}>
            <CopyButton artifact={artifact} actions={actions} />
            <SaveButton actions={actions} label="Сохранить" />
          </TitledToolbar>
          <MarkdownArticle content={artifact.content} />
        </div>
      );
    case "image": {
      const shown = drawn.kind === "drawn" ? drawn.url : hostAddress;
      // a picture of this computer holds an empty stage while it is read and drawn
      const loading = drawn.kind === "pending";
      const source = loading ? null : trustedPreviewSource(shown ?? artifact.content, "image", pageObjectUrls());
      return (
        <div className="orv-ins-pane" data-pane="preview">
          <div className="orv-ins-toolbar">
            <div className="orv-ins-zoom-group" role="group" aria-label="Масштаб изображения">
              <ZoomOutIcon size={13} className="orv-ins-muted-icon" aria-hidden />
              {IMAGE_ZOOM_STEPS.map((step) => (
                <button key={step} type="button" className={`orv-ins-zoom-btn${zoom === step ? " is-active" : ""}`} onClick={() => onZoom(step)}>
                  {step}%
                </button>
              ))}
              <button
                type="button"
                className={`orv-ins-zoom-btn${zoom === "fit" ? " is-active" : ""}`}
                title="Подогнать по ширине"
                onClick={() => onZoom("fit")}
              >
                <MaximizeIcon size={12} aria-hidden />
                По ширине
              </button>
              <ZoomInIcon size={13} className="orv-ins-muted-icon" aria-hidden />
            </div>
            <div className="orv-ins-toolbar-actions">
              <SaveButton actions={actions} label="Сохранить" />
            </div>
          </div>
          {loading ? (
            <div className="orv-ins-image-stage" aria-busy="true" />
          ) : source === null ? (
            <UntrustedSource artifact={artifact} actions={actions} label="Сохранить" />
          ) : (
            <div className="orv-ins-image-stage">
              <img
                className={`orv-ins-image-img${zoom === "fit" ? " is-fit" : ""}`}
                src={source}
                alt={artifact.title}
                style={zoom === "fit" ? undefined : { width: `${zoom}%`, maxWidth: "none" }}
              />
            </div>
          )}
        </div>
      );
    }
    case "pdf": {
      const source = trustedPreviewSource(hostAddress ?? artifact.content, "pdf", pageObjectUrls());
      const missing = pdfViewerMissing();
      return (
        <div className="orv-ins-pane" data-pane="preview">
          <TitledToolbar badge="PDF" artifact={artifact}>
            {source !== null && missing && <span className="orv-ins-sub-badge orv-ins-pdf-note">{PDF_VIEWER_MISSING}</span>}
            <SaveButton actions={actions} label="Сохранить файл" />
          </TitledToolbar>
          {source === null ? (
            <UntrustedSource artifact={artifact} actions={actions} label="Сохранить файл" />
          ) : (
            <div className="orv-ins-pdf-wrap">
              <object className="orv-ins-pdf-frame" type="application/pdf" data={source} aria-label={artifact.title}>
                <iframe className="orv-ins-pdf-frame" title={artifact.title} src={source} sandbox="" />
              </object>
            </div>
          )}
        </div>
      );
    }
    default:
      return (
        <div className="orv-ins-pane" data-pane="preview">
          <EmptyState
            icon={EyeIcon}
            title="Текущий артефакт открыт на вкладке «Код и Diff»"
            after={
              previewable.length > 0 && (
                <div className="orv-ins-quick-list">
                  {previewable.map((item) => (
                    <button key={item.id} type="button" className="orv-ins-action-btn" onClick={() => onSelectArtifact?.(item)}>
                      <EyeIcon size={13} aria-hidden />
                      {item.title}
                    </button>
                  ))}
                </div>
              )
            }
          >
            «{artifact.title}» имеет тип <code>{artifact.kind}</code>. Выберите HTML/SVG-схему, Markdown, изображение или PDF для визуального превью.
          </EmptyState>
        </div>
      );
  }
}
