// Debian's Chromium through playwright-core, headless, with the flags this machine needs.
import { chromium, type Browser } from "playwright-core";

export const CHROMIUM_PATH = process.env.ORV_CHROMIUM ?? "/usr/bin/chromium";

/** `extraArgs` adds switches, such as the fake microphone's. */
export function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      ...extraArgs,
    ],
  });
}
