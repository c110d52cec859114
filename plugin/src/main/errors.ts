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
  // An error made by another realm (the host's API) fails instanceof but has a message.
  const message = err !== null && typeof err === 'object' ? (err as { message?: unknown }).message : undefined;
  if (typeof message === 'string' && message !== '') return message;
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
