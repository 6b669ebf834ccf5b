// The reply stream of a call's "reply" action: server-sent events, each the JSON of its first
// `data: ` line. Text accumulates into the reply; "tool" and "tool-end" mark a long tool; "end"
// ends a simulated call. Other types are ignored.

export const INVALID_CALL_STREAM = 'Invalid call response stream.';
export const MAX_BUFFERED = 64000;

export type ReplyEvent =
  | { type: 'text'; text: string }
  | { type: 'tool'; name: string }
  | { type: 'tool-end'; name: string }
  | { type: 'end' };

function eventOf(block: string): ReplyEvent | null {
  const line = block.split('\n').find((entry) => entry.startsWith('data: '));
  if (line === undefined) return null;
  let data: unknown;
  try {
    data = JSON.parse(line.slice('data: '.length));
  } catch {
    return null;
  }
  if (typeof data !== 'object' || data === null) return null;
  const { type, text, name } = data as { type?: unknown; text?: unknown; name?: unknown };
  if (type === 'text' && typeof text === 'string') return { type, text };
  if ((type === 'tool' || type === 'tool-end') && typeof name === 'string') return { type, name };
  if (type === 'end') return { type };
  return null;
}

/** Reads the stream chunk by chunk; throws INVALID_CALL_STREAM when too much waits unfinished. */
export class ReplyEventReader {
  #buffer = '';

  push(chunk: string): ReplyEvent[] {
    this.#buffer += chunk.replace(/\r\n/g, '\n');
    const events: ReplyEvent[] = [];
    let end: number;
    while ((end = this.#buffer.indexOf('\n\n')) !== -1) {
      const event = eventOf(this.#buffer.slice(0, end));
      this.#buffer = this.#buffer.slice(end + 2);
      if (event) events.push(event);
    }
    if (this.#buffer.length > MAX_BUFFERED) throw new Error(INVALID_CALL_STREAM);
    return events;
  }

  /** What the stream left when it ended: a last event without its closing empty line. */
  finish(): ReplyEvent[] {
    const rest = this.#buffer;
    this.#buffer = '';
    const event = rest.trim() === '' ? null : eventOf(rest);
    return event ? [event] : [];
  }
}
