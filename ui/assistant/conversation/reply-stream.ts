// Reads the reply stream of a running chat request. The service only signals that the request
// changed; the reader reports, per received chunk, whether any change event came in (so the
// caller reloads once per chunk, however many events it held), the progress notes, and the
// largest event number seen, which is where a reopened stream resumes.

export const STREAM_CAP = 256000;
export const INVALID_STREAM = 'Invalid response stream.';
const PROGRESS_PREFIX = '{"type":"progress",';

export interface ProgressNote {
  id: string;
  description: string;
}

export interface ChunkResult {
  /** At least one complete change event was in the chunk. */
  changed: boolean;
  /** Progress notes completed by the chunk, in order. */
  progress: ProgressNote[];
}

export class StreamError extends Error {}

export interface StreamParser {
  push(chunk: string): ChunkResult;
  /** The largest event number seen so far (the starting point when none was seen). */
  readonly lastEventId: number;
}

function progressNote(payload: string): ProgressNote | null {
  try {
    const value: unknown = JSON.parse(payload);
    if (typeof value !== 'object' || value === null) return null;
    const { id, description } = value as Record<string, unknown>;
    if (typeof description !== 'string') return null;
    return { id: typeof id === 'string' ? id : '', description };
  } catch {
    return null;
  }
}

export function createStreamParser(startId = 0): StreamParser {
  let buffer = '';
  let lastEventId = startId;

  function handleEvent(block: string, result: ChunkResult): void {
    let payload: string | null = null;
    for (const line of block.split('\n')) {
      const id = /^id:\s?(\d+)$/.exec(line);
      if (id) {
        lastEventId = Math.max(lastEventId, Number(id[1]));
      } else if (payload === null && line.startsWith('data:')) {
        payload = line.slice(line.startsWith('data: ') ? 6 : 5);
      }
    }
    if (payload === null) return;
    if (payload.startsWith(PROGRESS_PREFIX)) {
      const note = progressNote(payload);
      if (note) result.progress.push(note);
    } else {
      result.changed = true;
    }
  }

  return {
    push(chunk) {
      // A CR ending one chunk meets its LF at the start of the next once appended.
      buffer = (buffer + chunk).replace(/\r\n/g, '\n');
      const result: ChunkResult = { changed: false, progress: [] };
      let end: number;
      while ((end = buffer.indexOf('\n\n')) !== -1) {
        handleEvent(buffer.slice(0, end), result);
        buffer = buffer.slice(end + 2);
      }
      if (buffer.length > STREAM_CAP) {
        buffer = '';
        throw new StreamError(INVALID_STREAM);
      }
      return result;
    },
    get lastEventId() {
      return lastEventId;
    }
  };
}

export interface ReadStreamOptions {
  startId?: number;
  /** Awaited before the next chunk is read. */
  onchange: () => Promise<void> | void;
  onprogress?: (note: ProgressNote) => void;
}

/**
 * Reads a stream body to its end and answers the largest event number seen. The reader is
 * always cancelled and released, also when the caller's handlers or the cap end it early.
 */
export async function readReplyStream(body: ReadableStream<Uint8Array>, options: ReadStreamOptions): Promise<number> {
  const parser = createStreamParser(options.startId ?? 0);
  const reader = body.getReader();
  const decoder = new TextDecoder();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      const text = done ? decoder.decode() : decoder.decode(value, { stream: true });
      if (text !== '') {
        const { changed, progress } = parser.push(text);
        for (const note of progress) options.onprogress?.(note);
        if (changed) await options.onchange();
      }
      if (done) return parser.lastEventId;
    }
  } finally {
    await reader.cancel().catch(() => {});
    reader.releaseLock();
  }
}
