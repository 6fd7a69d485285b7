// Whether the message stream holds to its bottom (follows the agent) when its view changes size: a
// shorter view (a narrower or lower window, a composer grown by a draft) keeps its scroll offset,
// which would leave the last rows under the composer. The stream holds once it comes to its bottom,
// by any scroll, and lets go only when the person scrolls it away themselves (a wheel, a key, a touch,
// the scroll bar) or the stream is taken to a search hit. Scrolls nobody asked for (the browser
// clamping the offset while the rows or the view change for a moment, the rows being measured)
// change nothing. New rows are followed to where their heights were estimated; once they are
// measured (taller, as a rule) a stream that holds is brought on to its real bottom as soon as it
// stands still: a smooth follow still under way is left to land, and the person's own scrolling is
// never fought.

/** How far above its bottom (px) the stream still counts as at the bottom: a rounded pixel of the view's size. */
export const AT_BOTTOM_SLACK_PX = 1;
/** How long after the person's own input on the stream its scrolls count as theirs (a smooth wheel's glide), ms. */
export const PERSON_SCROLL_MS = 600;

/** For how many frames the stream stands still before it counts as landed: a smooth scroll starts a frame late. */
export const STILL_FRAMES = 2;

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

  /**
   * After rows arrived or were measured: whether the stream, `distancePx` from its bottom and standing
   * still for the last `stillFrames` frames, is to be brought to its bottom now. Not while it moves (a
   * smooth follow gliding on, or about to start) nor while the person scrolls it.
   */
  settles(distancePx: number, stillFrames: number): boolean {
    return this.keeps(distancePx) && stillFrames >= STILL_FRAMES && this.nowMs() >= this.personUntilMs;
  }
}
