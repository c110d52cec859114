// Failures an operation reports to the server as the answer's `error` text.
// Handlers throw OpError for what the caller did wrong or what the document
// does not allow; any other exception is answered with its message too, so a
// request is never left without an answer.

export class OpError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'OpError';
  }
}

/** The text sent for a thrown value: never empty. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message || err.name || 'unknown error';
  // Errors from another realm (the host's API objects) are not instances of this realm's Error.
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    const m = (err as { message: string }).message;
    if (m !== '') return m;
  }
  if (typeof err === 'string' && err !== '') return err;
  try {
    const s = JSON.stringify(err);
    if (s && s !== '{}') return s;
  } catch {
    // fall through
  }
  return 'unknown error';
}

export function notFound(id: string): OpError {
  return new OpError(`Node not found: ${id}`);
}
