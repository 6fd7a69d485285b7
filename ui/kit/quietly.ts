// A request whose failure the user is not shown: an agent that is not connected fails it with
// "Агент не подключён", and the screen already shows that state.

/** Runs a request whose failure is logged only. */
export function quietly(what: string, call: () => unknown): void {
  try {
    call();
  } catch (error) {
    console.warn(`${what} failed`, error);
  }
}
