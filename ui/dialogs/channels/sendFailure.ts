// How the drawer deals with a request that could not be sent. A password refused on a plaintext
// session is shown in the form concerned; any other failure goes to the console as the error alone,
// never with what the user typed.

export const INSECURE_TRANSPORT = "insecure_transport";
export const INSECURE_TRANSPORT_MESSAGE = "Пароль не отправлен: соединение с агентом не зашифровано, поэтому передавать его небезопасно.";

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** Logs the failure; answers the text the form shows, or null when the form shows nothing. */
export function sendFailureAlert(error: unknown, log: Pick<Console, "error"> = console): string | null {
  const text = errorText(error);
  log.error("[channels] request not sent:", text);
  return text === INSECURE_TRANSPORT ? INSECURE_TRANSPORT_MESSAGE : null;
}

/** Runs a request the drawer does not wait for; a throw is logged and changes nothing. */
export function fireRequest(send: () => unknown): void {
  try {
    const result = send();
    if (result instanceof Promise) result.catch((error: unknown) => sendFailureAlert(error));
  } catch (error) {
    sendFailureAlert(error);
  }
}
