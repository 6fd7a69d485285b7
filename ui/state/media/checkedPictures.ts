// The files of this run that hold a picture whose cost was read and found within bounds before it was
// written. A stored file is shown as a picture only when it is one of them: an agent that names the
// path of a file it sent as a document (or as a voice message) in a picture's address gets no
// picture of it, since documents are stored whatever their content. A write of anything else to a
// path takes it out, before the write, so a picture file that an agent overwrites with a document
// stops showing as well.

export class CheckedPictures {
  private readonly paths = new Set<string>();

  /** Called once a checked picture's file is written whole. */
  add(path: string): void {
    this.paths.add(path);
  }

  /** Called before anything else is written to `path`. */
  remove(path: string): void {
    this.paths.delete(path);
  }

  has(path: string): boolean {
    return this.paths.has(path);
  }
}

let pagePictures: CheckedPictures | undefined;

/** The page's one record of checked pictures. */
export function pageCheckedPictures(): CheckedPictures {
  pagePictures ??= new CheckedPictures();
  return pagePictures;
}
