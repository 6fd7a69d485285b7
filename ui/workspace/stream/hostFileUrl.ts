// A file of this computer shown in the page: its bytes are read through the host's file port into a
// Blob of the page's object-URL registry, whose address an audio or image element or the PDF view
// may load. The address lives as long as the view that asked for it.
import { useEffect, useState } from "react";
import { pageObjectUrls, type ObjectUrlRegistry } from "../../state/media/objectUrls";
import { readHostFile, type ReadChunk } from "../inspector/artifactBytes";

/**
 * The page address of the host file at `path` as a Blob of type `mime`; undefined until it is read,
 * while `path` or `readChunk` is missing, and when the file cannot be read (the view then shows what
 * it shows without the bytes).
 */
export function useHostFileUrl(
  path: string | undefined,
  mime: string,
  readChunk: ReadChunk | undefined,
  registry: ObjectUrlRegistry = pageObjectUrls(),
): string | undefined {
  const [shown, setShown] = useState<{ path: string; url: string } | undefined>(undefined);
  useEffect(() => {
    if (path === undefined || readChunk === undefined) return undefined;
    let live = true;
    let made: string | undefined;
    readHostFile(path, readChunk).then(
      (bytes) => {
        if (!live) return;
        made = registry.create(new Blob([bytes as BlobPart], { type: mime }));
        setShown({ path, url: made });
      },
      (error: unknown) => console.warn(`reading ${path} failed`, error),
    );
    return () => {
      live = false;
      if (made !== undefined) registry.revoke(made);
      setShown(undefined);
    };
  }, [path, mime, readChunk, registry]);
  return shown !== undefined && shown.path === path ? shown.url : undefined;
}
