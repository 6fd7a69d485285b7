// The attachment row of a message: voice cards, image thumbnails and file chips; thumbnails and
// chips open their file in the inspector. A picture kept as a file of this computer is drawn from
// a copy decoded at its box's size (`drawnPicture.ts`), an animation from the host's address for it,
// so that neither is decoded whole in the page for as long as it is shown; in a fixed box, so that
// the row keeps its height when it loads. A voice message kept as a file plays from its bytes, read through the
// host. A file still being written shows as loading in its place.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { useHost } from "../../kit/hostContext";
import type { MessageAttachment } from "../../state/viewRecords";
import { mayShowAsPicture } from "../../state/media/attachmentViews";
import { useHostFileUrl } from "./hostFileUrl";
import { useDrawnPicture } from "./drawnPicture";
import type { ReadChunk } from "../inspector/artifactBytes";
import type { InspectorArtifact } from "../inspector/inspectorRecords";
import { DocumentIcon, PauseIcon, PlayIcon } from "../../kit/lineIcons";
import { formatFileSize } from "../../kit/labels";
import { formatClock } from "../chrome/workspaceFormat";

export const DEFAULT_WAVEFORM: readonly number[] = [
  0.24, 0.48, 0.72, 0.42, 0.88, 0.64, 0.35, 0.78, 0.92, 0.56, 0.3, 0.68, 0.84, 0.5, 0.36, 0.74, 0.62, 0.4, 0.82, 0.58, 0.34, 0.66, 0.44, 0.28,
];
export const VOICE_PLAYBACK_SPEEDS: readonly number[] = [1, 1.5, 2];
export const DEFAULT_VOICE_SECONDS = 18;
export const VOICE_TICK_MS = 120;
export const LOADING_TEXT = "Загружается…";

/**
 * The artifact of a thumbnail or a file chip. A received file is named by its own (cleaned) name,
 * never by the path it is stored under, so the inspector and the save dialog show that name.
 */
export function attachmentArtifact(attachment: MessageAttachment, createdAt: number | undefined): InspectorArtifact {
  const picture = attachment.kind === "image" ? (attachment.previewUrl ?? storedPicturePath(attachment)) : undefined;
  if (picture) return { id: `art-img-${attachment.id}`, kind: "image", title: attachment.name, content: picture, mime: attachment.mime, createdAt };
  const kind = attachment.kind === "pdf" ? "pdf" : attachment.kind === "html" ? "html" : "code";
  return {
    id: `art-file-${attachment.id}`,
    kind,
    title: attachment.name,
    content: attachment.localPath ?? attachment.name,
    mime: attachment.mime,
    createdAt,
  };
}

/**
 * The path of the picture file an image attachment shows, checked where the picture is drawn: a
 * file the agent overwrote with anything but a checked picture since its view was made shows as a
 * file chip.
 */
function storedPicturePath(attachment: MessageAttachment): string | undefined {
  const path = attachment.localPath;
  return attachment.kind === "image" && path !== undefined && mayShowAsPicture(path) ? path : undefined;
}

export interface MessageAttachmentsProps {
  attachments: readonly MessageAttachment[];
  createdAt?: number;
  onInspectArtifact?: (artifact: InspectorArtifact) => void;
  /** The host's file reading, for pictures and voice messages kept as files (absent outside the host). */
  readHostFile?: ReadChunk;
}

export function MessageAttachments({ attachments, createdAt, onInspectArtifact, readHostFile }: MessageAttachmentsProps) {
  const host = useHost();
  const inspect = (attachment: MessageAttachment) => onInspectArtifact?.(attachmentArtifact(attachment, createdAt));
  return (
    <div className="orv-msg-attachments">
      {attachments.map((a) => {
        if (a.loading) return <LoadingAttachment key={a.id} attachment={a} />;
        if (a.kind === "audio") return <VoiceMessagePlayer key={a.id} attachment={a} readHostFile={readHostFile} />;
        if (a.kind === "image" && a.previewUrl) {
          return <img key={a.id} className="orv-att-image-thumb" src={a.previewUrl} alt={a.name} onClick={() => inspect(a)} />;
        }
        const path = storedPicturePath(a);
        const address = path ? host.pictureAddress(path) : undefined;
        if (address !== undefined && path && readHostFile) {
          return <DrawnStoredPicture key={a.id} address={address} path={path} attachment={a} readHostFile={readHostFile} onClick={() => inspect(a)} />;
        }
        if (address !== undefined) return <StoredPicture key={a.id} address={address} name={a.name} onClick={() => inspect(a)} />;
        if (path && readHostFile) return <PictureFromBytes key={a.id} attachment={a} path={path} readHostFile={readHostFile} onClick={() => inspect(a)} />;
        return (
          <button key={a.id} type="button" className="orv-att-file-chip" title={a.name} onClick={() => inspect(a)}>
            <DocumentIcon size={14} color="var(--orv-accent)" aria-hidden="true" />
            <bdi className="orv-att-file-name">{a.name}</bdi>
            {a.sizeBytes > 0 && <span className="orv-att-size">{formatFileSize(a.sizeBytes)}</span>}
          </button>
        );
      })}
    </div>
  );
}

/** A received file still being written: a picture's box of its final size, or a document's chip, saying it loads. */
function LoadingAttachment({ attachment }: { attachment: MessageAttachment }) {
  const picture = attachment.kind === "image";
  return (
    <span
      className={picture ? "orv-att-image-thumb orv-att-image-stored orv-att-loading" : "orv-att-file-chip orv-att-loading"}
      role="status"
      title={attachment.name}
    >
      {!picture && <DocumentIcon size={14} color="var(--orv-muted)" aria-hidden="true" />}
      {!picture && <bdi className="orv-att-file-name">{attachment.name}</bdi>}
      <span className="orv-att-loading-text">{LOADING_TEXT}</span>
    </span>
  );
}

/**
 * A picture loaded by its element from the host's address, decoded off the page's thread once near
 * the screen. When the row leaves the list the element lets go of its picture at once, so the
 * engine may drop the decoded pixels without waiting for the element itself to be collected.
 */
function StoredPicture({ address, name, onClick }: { address: string; name: string; onClick: () => void }) {
  const element = useRef<HTMLImageElement>(null);
  useEffect(() => {
    const img = element.current;
    return () => img?.removeAttribute("src");
  }, []);
  return <img ref={element} className="orv-att-image-thumb orv-att-image-stored" src={address} alt={name} loading="lazy" decoding="async" onClick={onClick} />;
}

/**
 * A picture kept as a file of this computer, drawn from its copy at the box's size; a blank box of
 * that size holds its place until the copy is made. An animation shows whole from the host's address.
 */
function DrawnStoredPicture({
  address,
  path,
  attachment,
  readHostFile,
  onClick,
}: {
  address: string;
  path: string;
  attachment: MessageAttachment;
  readHostFile: ReadChunk;
  onClick: () => void;
}) {
  const picture = useDrawnPicture(path, attachment.mime, readHostFile);
  if (picture.kind === "whole") return <StoredPicture address={address} name={attachment.name} onClick={onClick} />;
  if (picture.kind === "pending") return <span className="orv-att-image-thumb orv-att-image-stored" role="img" aria-label={attachment.name} />;
  return <img className="orv-att-image-thumb orv-att-image-stored" src={picture.url} alt={attachment.name} onClick={onClick} />;
}

/**
 * A picture kept as a file of this computer where the host serves no address for it: its bytes are
 * read into an object address while the bubble is mounted and released with it, so only pictures
 * on screen take page memory. Until the bytes arrive a blank box of the same size holds its place.
 */
function PictureFromBytes({
  attachment,
  path,
  readHostFile,
  onClick,
}: {
  attachment: MessageAttachment;
  path: string;
  readHostFile: ReadChunk;
  onClick: () => void;
}) {
  const url = useHostFileUrl(path, attachment.mime || "image/png", readHostFile);
  if (url === undefined) return <span className="orv-att-image-thumb orv-att-image-stored" role="img" aria-label={attachment.name} />;
  return <img className="orv-att-image-thumb orv-att-image-stored" src={url} alt={attachment.name} onClick={onClick} />;
}

export function VoiceMessagePlayer({ attachment, readHostFile }: { attachment: MessageAttachment; readHostFile?: ReadChunk }) {
  const [playing, setPlaying] = useState(false);
  const [speedIndex, setSpeedIndex] = useState(0);
  const [progress, setProgress] = useState(0);
  const audio = useRef<HTMLAudioElement>(null);
  const speed = VOICE_PLAYBACK_SPEEDS[speedIndex] ?? 1;
  const total = attachment.durationSec ?? DEFAULT_VOICE_SECONDS;
  const bars = attachment.waveform && attachment.waveform.length > 0 ? attachment.waveform : DEFAULT_WAVEFORM;
  const hostUrl = useHostFileUrl(attachment.previewUrl ? undefined : attachment.localPath, attachment.mime, readHostFile);
  const url = attachment.previewUrl ?? hostUrl;

  // Playback of the audio element, followed while playing.
  useEffect(() => {
    const element = audio.current;
    if (!playing || !url || !element) return;
    element.playbackRate = speed;
    const onTime = () => {
      if (Number.isFinite(element.duration) && element.duration > 0) setProgress(element.currentTime / element.duration);
    };
    const onEnded = () => {
      setPlaying(false);
      setProgress(0);
    };
    element.addEventListener("timeupdate", onTime);
    element.addEventListener("ended", onEnded);
    let live = true;
    // A refused start (no codec, no permission) leaves the card paused instead of stuck on "Пауза".
    Promise.resolve()
      .then(() => element.play())
      .catch(() => {
        if (live) setPlaying(false);
      });
    return () => {
      live = false;
      element.removeEventListener("timeupdate", onTime);
      element.removeEventListener("ended", onEnded);
      element.pause();
    };
  }, [playing, speed, total, url]);

  // Simulated playback for a voice message without local audio.
  useEffect(() => {
    if (!playing || url) return;
    const timer = setInterval(() => {
      setProgress((p) => {
        const next = p + (0.12 * speed) / Math.max(1, total);
        if (next < 1) return next;
        setPlaying(false);
        return 0;
      });
    }, VOICE_TICK_MS);
    return () => clearInterval(timer);
  }, [playing, speed, total, url]);

  const seek = (event: MouseEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const at = box.width > 0 ? Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)) : 0;
    setProgress(at);
    const element = audio.current;
    if (element && Number.isFinite(element.duration) && element.duration > 0) element.currentTime = at * element.duration;
  };

  return (
    <div className="orv-voice-card">
      <button type="button" className="orv-voice-play-btn" aria-label={playing ? "Пауза" : "Воспроизвести голосовое"} onClick={() => setPlaying((p) => !p)}>
        {playing ? <PauseIcon size={15} /> : <PlayIcon size={15} style={{ marginLeft: 1 }} />}
      </button>
      <div
        className="orv-voice-wave"
        role="slider"
        tabIndex={0}
        aria-label="Позиция воспроизведения"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(progress * 100)}
        onClick={seek}
      >
        {bars.map((value, i) => (
          <span key={i} className={`orv-voice-bar${i / bars.length <= progress ? " is-played" : ""}`} style={{ height: Math.max(5, Math.round(value * 26)) }} />
        ))}
      </div>
      <span className="orv-voice-dur">{formatClock(Math.round(playing ? progress * total : total))}</span>
      <button
        type="button"
        className="orv-voice-speed"
        title="Скорость воспроизведения"
        onClick={() => setSpeedIndex((i) => (i + 1) % VOICE_PLAYBACK_SPEEDS.length)}
      >
        {`${speed}×`}
      </button>
      {url ? <audio ref={audio} src={url} preload="metadata" /> : null}
    </div>
  );
}
