import { describe, expect, it } from 'vitest';
import { INVALID_CALL_STREAM, ReplyEventReader } from './reply-events';

describe('ReplyEventReader', () => {
  it('reads events split across chunks, with CR LF, and ignores what it does not know', () => {
    const reader = new ReplyEventReader();
    expect(reader.push('data: {"type":"text","te')).toEqual([]);
    expect(reader.push('xt":"Hi. "}\r\n\r\nid: 2\ndata: {"type":"tool","name":"checkAvailability"}\n\n')).toEqual([
      { type: 'text', text: 'Hi. ' },
      { type: 'tool', name: 'checkAvailability' }
    ]);
    expect(
      reader.push(
        ': keep-alive\n\ndata: {"type":"progress"}\n\ndata: not json\n\ndata: {"type":"tool-end","name":"checkAvailability"}\ndata: {"type":"end"}\n\n'
      )
    ).toEqual([{ type: 'tool-end', name: 'checkAvailability' }]);
    expect(reader.push('data: {"type":"end"}')).toEqual([]);
    expect(reader.finish()).toEqual([{ type: 'end' }]);
  });

  it('gives up when more than 64000 characters wait without a complete event', () => {
    const reader = new ReplyEventReader();
    expect(() => reader.push(`data: {"type":"text","text":"${'a'.repeat(63000)}`)).not.toThrow();
    expect(() => reader.push('a'.repeat(2000))).toThrow(INVALID_CALL_STREAM);
  });
});
