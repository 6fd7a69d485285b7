import { describe, expect, it } from "vitest";
import { BottomHold, PERSON_SCROLL_MS, STILL_FRAMES } from "../../../ui/workspace/stream/streamBottomHold";

type Step =
  | { resized: number }
  | { scrolled: number }
  | { person: "wheel" | "press" | "release" }
  | { afterMs: number }
  | { leave: true }
  | { settles: number; stillFrames: number };

/** Runs the steps on a hold with a fake clock; what each `resized` and `settles` answered, in order. */
function answers(steps: Step[]): boolean[] {
  let nowMs = 1000;
  const hold = new BottomHold(() => nowMs);
  const said: boolean[] = [];
  for (const step of steps) {
    if ("resized" in step) said.push(hold.resized(step.resized));
    else if ("scrolled" in step) hold.scrolled(step.scrolled);
    else if ("afterMs" in step) nowMs += step.afterMs;
    else if ("leave" in step) hold.leave();
    else if ("settles" in step) said.push(hold.settles(step.settles, step.stillFrames));
    else if (step.person === "release") hold.released();
    else hold.personInput(step.person === "press");
  }
  return said;
}

describe("the stream's hold to its bottom", () => {
  it.each<{ case: string; steps: Step[]; said: boolean[] }>([
    { case: "first laid out at the bottom, then shorter", steps: [{ resized: 0 }, { resized: 240 }], said: [false, true] },
    { case: "first laid out scrolled up", steps: [{ resized: 900 }, { resized: 1140 }], said: [false, false] },
    { case: "a rounded pixel counts as the bottom", steps: [{ resized: 1 }, { scrolled: 1 }, { resized: 48 }], said: [false, true] },
    { case: "still at the bottom after the change (a taller view)", steps: [{ resized: 0 }, { resized: 0 }], said: [false, false] },
    {
      case: "a clamp or a measured row moves it without the person",
      steps: [{ resized: 0 }, { scrolled: 48 }, { scrolled: 27 }, { resized: 75 }],
      said: [false, true],
    },
    {
      case: "the person's wheel takes it up",
      steps: [{ resized: 0 }, { person: "wheel" }, { afterMs: 100 }, { scrolled: 600 }, { resized: 840 }],
      said: [false, false],
    },
    {
      case: "a scroll long after the wheel is not the person's",
      steps: [{ resized: 0 }, { person: "wheel" }, { afterMs: PERSON_SCROLL_MS + 1 }, { scrolled: 48 }, { resized: 90 }],
      said: [false, true],
    },
    {
      case: "the scroll bar held while the person drags it",
      steps: [{ resized: 0 }, { person: "press" }, { afterMs: 5000 }, { scrolled: 700 }, { person: "release" }, { resized: 940 }],
      said: [false, false],
    },
    {
      case: "scrolled back down to the bottom, by anything",
      steps: [{ resized: 0 }, { person: "wheel" }, { scrolled: 600 }, { afterMs: 2000 }, { scrolled: 0 }, { resized: 240 }],
      said: [false, true],
    },
    { case: "taken to a search hit", steps: [{ resized: 0 }, { leave: true }, { scrolled: 3000 }, { resized: 3240 }], said: [false, false] },
    {
      case: "new rows measured taller than estimated leave it above its bottom, standing still",
      steps: [{ resized: 0 }, { scrolled: 0 }, { settles: 180, stillFrames: STILL_FRAMES }],
      said: [false, true],
    },
    {
      case: "a smooth follow still gliding, or about to start, is left to land",
      steps: [{ resized: 0 }, { scrolled: 300 }, { settles: 300, stillFrames: 0 }, { settles: 300, stillFrames: STILL_FRAMES - 1 }],
      said: [false, false, false],
    },
    { case: "already at its bottom", steps: [{ resized: 0 }, { settles: 1, stillFrames: STILL_FRAMES }], said: [false, false] },
    {
      case: "the person's wheel, before its scroll comes, is not fought",
      steps: [{ resized: 0 }, { person: "wheel" }, { afterMs: 50 }, { settles: 120, stillFrames: STILL_FRAMES }],
      said: [false, false],
    },
    {
      case: "the scroll bar held still by the person is not fought",
      steps: [{ resized: 0 }, { person: "press" }, { afterMs: 5000 }, { settles: 120, stillFrames: 10 }],
      said: [false, false],
    },
    {
      case: "scrolled up by the person, new rows come",
      steps: [{ resized: 0 }, { person: "wheel" }, { scrolled: 800 }, { afterMs: 5000 }, { settles: 1100, stillFrames: 10 }],
      said: [false, false],
    },
  ])("$case", ({ steps, said }) => {
    expect(answers(steps)).toEqual(said);
  });
});
