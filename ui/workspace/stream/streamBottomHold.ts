// Whether the message stream holds to its bottom (follows the agent) when its view changes size: a
// shorter view (a narrower or lower window, a composer grown by a draft) keeps its scroll offset,
// which would leave the last rows under the composer. The stream holds once it comes to its bottom,
// by any scroll, and lets go only when the person scrolls it away themselves (a wheel, a key, a touch,
// the scroll bar) or the stream is taken to a search hit. Scrolls nobody asked for (the browser
// clamping the offset while the rows or the view change for a moment, the rows being measured)
// change nothing.

/** How far above its bottom (px) the stream still counts as at the bottom: a rounded pixel of the view's size. */
export const AT_BOTTOM_SLACK_PX = 1;
/** How long after the person's own input on the stream its scrolls count as theirs (a smooth wheel's glide), ms. */
export const PERSON_SCROLL_MS = 600;

export class BottomHold {
  private holding = false;
  private measured = false;
  private personUntilMs = -Infinity;

  constructor(private readonly nowMs: () => number = () => performance.now()) {}

  /** The person's wheel, key or touch on the stream; `pressed`: a pointer held on it (the scroll bar), until `released`. */
  personInput(pressed = false): void {
    this.personUntilMs = pressed ? Infinity : this.nowMs() + PERSON_SCROLL_MS;
  }

  released(): void {
    if (this.personUntilMs === Infinity) this.personUntilMs = this.nowMs() + PERSON_SCROLL_MS;
  }

  /** The stream was taken away from its bottom on the person's behalf (to a search hit). */
  leave(): void {
    this.holding = false;
  }

  /** A scroll left the stream `distancePx` from its bottom. */
  scrolled(distancePx: number): void {
    if (distancePx <= AT_BOTTOM_SLACK_PX) this.holding = true;
    else if (this.nowMs() < this.personUntilMs) this.holding = false;
  }

  /** The view's size changed, leaving the stream `distancePx` from its bottom: whether to bring it back there. */
  resized(distancePx: number): boolean {
    if (!this.measured) {
      // The first size the browser reports: the stream holds when it starts at its bottom.
      this.measured = true;
      this.holding = distancePx <= AT_BOTTOM_SLACK_PX;
      return false;
    }
    return this.keeps(distancePx);
  }

  /** Whether the stream, `distancePx` from its bottom, is to be brought back there. */
  keeps(distancePx: number): boolean {
    return this.holding && distancePx > AT_BOTTOM_SLACK_PX;
  }
}
