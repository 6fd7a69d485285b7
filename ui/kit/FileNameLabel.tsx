// A file name shown in a narrow place: when it does not fit, its stem ends in an ellipsis and the
// extension after the last dot stays in view, so a long or padded name cannot hide what the file is.

/** The extension worth keeping in view: a dot and up to 16 characters without blanks or dots, after a stem. */
const EXTENSION = /.(\.[^\s.]{1,16})$/u;

export function splitFileName(name: string): { stem: string; extension: string } {
  const match = EXTENSION.exec(name);
  const extension = match?.[1] ?? "";
  return { stem: name.slice(0, name.length - extension.length), extension };
}

export function FileNameLabel({ name, className, title }: { name: string; className: string; title?: string }) {
  const { stem, extension } = splitFileName(name);
  return (
    <bdi className={`orv-file-name ${className}`} title={title}>
      <span className="orv-file-name-stem">{stem}</span>
      {extension !== "" && <span className="orv-file-name-extension">{extension}</span>}
    </bdi>
  );
}
