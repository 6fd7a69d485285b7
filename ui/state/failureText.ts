// How the windows word a failure for the user: the error's name and message, anything else as text.

/** "Error: message" for errors (the name kept, so a TypeError reads as one), else the value as text. */
export function failureText(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}
