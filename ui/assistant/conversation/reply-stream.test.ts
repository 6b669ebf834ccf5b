import { describe, expect, it, vi } from 'vitest';
import { createStreamParser, INVALID_STREAM, readReplyStream, STREAM_CAP } from './reply-stream';

const STREAM =
  ': keep-alive\n\n' +
  'id: 3\ndata: {"status":"running","type":"status"}\n\n' +
  'id: 4\nevent: message\ndata: {"type":"progress","id":"r1","description":"Reading the request"}\n\n' +
  'id: 5\ndata: {"length":12,"type":"output"}\ndata: {"type":"progress","id":"r1","description":"second data line"}\n\n' +
  'id: 6\ndata: {"status":"completed","type":"status"}\n\n';

/** Feeds the chunks and sums up what each one reported. */
function feed(chunks: string[]) {
  const parser = createStreamParser();
  const results = chunks.map((chunk) => parser.push(chunk));
  return {
    changedChunks: results.filter((result) => result.changed).length,
    progress: results.flatMap((result) => result.progress.map((note) => note.description)),
    lastEventId: parser.lastEventId
  };
}

describe('parsing the reply stream', () => {
  it('reads the same events however the chunks split them, with LF or CR LF', () => {
    for (const text of [STREAM, STREAM.replace(/\n/g, '\r\n')]) {
      // One character per chunk: every change event completes in a chunk of its own.
      expect(feed([...text])).toEqual({ changedChunks: 3, progress: ['Reading the request'], lastEventId: 6 });
      for (let at = 0; at <= text.length; at++) {
        const split = feed([text.slice(0, at), text.slice(at)]);
        expect(split.progress).toEqual(['Reading the request']);
        expect(split.lastEventId).toBe(6);
        expect(split.changedChunks).toBeGreaterThanOrEqual(1);
      }
    }
  });

  it.each([
    ['three change events and a progress note in one chunk', STREAM, true, ['Reading the request']],
    ['a progress note alone', 'id: 1\ndata: {"type":"progress","description":"x"}\n\n', false, ['x']],
    ['a payload that only looks like progress', 'data: { "type":"progress","description":"x"}\n\n', true, []],
    ['comments and events without data', ': keep-alive\n\nid: 9\nevent: ping\n\n', false, []],
    ['an event not yet ended by an empty line', 'id: 2\ndata: {"type":"output"}\n', false, []]
  ])('%s', (_, text, changed, progress) => {
    const result = createStreamParser().push(text);
    expect(result.changed).toBe(changed);
    expect(result.progress.map((note) => note.description)).toEqual(progress);
  });

  it('keeps the largest event number, starting from where the stream resumed', () => {
    const parser = createStreamParser(7);
    parser.push('id: 3\ndata: {}\n\nid: x\ndata: {}\n\n');
    expect(parser.lastEventId).toBe(7);
    parser.push('id: 12\ndata: {}\n\nid: 10\ndata: {}\n\n');
    expect(parser.lastEventId).toBe(12);
  });

  it('abandons a stream that holds more than the cap without a complete event', () => {
    const parser = createStreamParser();
    expect(() => parser.push('data: ' + 'a'.repeat(STREAM_CAP - 6))).not.toThrow();
    expect(() => parser.push('a')).toThrow(INVALID_STREAM);
    // Complete events do not count towards the cap.
    const long = createStreamParser();
    expect(long.push(`data: ${'a'.repeat(STREAM_CAP)}\n\n`).changed).toBe(true);
  });
});

function body(chunks: string[]) {
  const encoder = new TextEncoder();
  let cancelled = false;
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      const chunk = chunks.shift();
      if (chunk === undefined) controller.close();
      else controller.enqueue(encoder.encode(chunk));
    },
    cancel() {
      cancelled = true;
    }
  });
  return { stream, cancelled: () => cancelled };
}

describe('reading a stream body', () => {
  it('reloads once per chunk holding a change, waiting for each reload, and answers the last id', async () => {
    const order: string[] = [];
    const { stream } = body([STREAM, 'id: 7\ndata: {"type":"progress","description":"y"}\n\n', 'id: 8\ndata: {}\n\n']);
    const last = await readReplyStream(stream, {
      onchange: async () => {
        order.push('reload start');
        await new Promise((resolve) => setTimeout(resolve, 5));
        order.push('reload end');
      },
      onprogress: (note) => order.push(note.description)
    });
    expect(last).toBe(8);
    expect(order).toEqual(['Reading the request', 'reload start', 'reload end', 'y', 'reload start', 'reload end']);
  });

  it('cancels the body when the cap ends the stream', async () => {
    const { stream, cancelled } = body(['data: ' + 'a'.repeat(STREAM_CAP), 'more']);
    const onchange = vi.fn();
    await expect(readReplyStream(stream, { onchange })).rejects.toThrow(INVALID_STREAM);
    expect(cancelled()).toBe(true);
    expect(onchange).not.toHaveBeenCalled();
  });
});
