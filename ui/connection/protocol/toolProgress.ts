// Text tests on agent messages: tool-progress lines and background-process notices. A tool-progress
// line does not end the agent's turn and is shown as a progress line rather than a reply.

const TOOL_PROGRESS_PREFIX = new RegExp(
  "^(?:" +
    [
      "\\u{1F4DA}\\s*Reading",
      "\\u{1F4D6}\\s*Reading",
      "\\u{1F50D}\\s",
      "\\u{1F4BB}\\s*terminal",
      "\\u{270F}\\u{FE0F}\\s",
      "\\u{1F4DD}\\s",
      "\\u{1F310}\\s",
      "\\u{23F3}\\s*Working\\s*\\u{2014}",
      "\\u{1F527}\\s",
      "\\u{1F9E0}\\s",
    ].join("|") +
    ")",
  "u",
);

const BACKGROUND_NOTICE = /^\[IMPORTANT:\s*Background process\b/iu;

/** Whether the trimmed text begins with "[IMPORTANT:" and "Background process" (any letter case). */
export function isBackgroundProcessNotice(text: string): boolean {
  if (typeof text !== "string") return false;
  return BACKGROUND_NOTICE.test(text.trim());
}

/** Whether the text is a tool-progress line of the agent (matched on the trimmed text). */
export function isToolProgressMessage(text: string): boolean {
  if (typeof text !== "string") return false;
  const trimmed = text.trim();
  return TOOL_PROGRESS_PREFIX.test(trimmed) || isBackgroundProcessNotice(trimmed);
}
