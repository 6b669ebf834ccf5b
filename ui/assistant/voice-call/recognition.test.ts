import { describe, expect, it } from 'vitest';
import { hearFrame, readRecognitionFrame, type RecognitionFrame } from './recognition';

const frame = (transcript: string, isFinal = false, speechFinal = false, type = 'Results'): RecognitionFrame => ({
  type,
  transcript,
  isFinal,
  speechFinal
});

describe('recognition frames', () => {
  it('reads the transcript of the first alternative and the two flags', () => {
    expect(
      readRecognitionFrame(
        JSON.stringify({
          type: 'Results',
          channel: { alternatives: [{ transcript: 'hello' }, { transcript: 'yellow' }] },
          is_final: true,
          speech_final: false
        })
      )
    ).toEqual(frame('hello', true, false));
    expect(readRecognitionFrame('{"type":"UtteranceEnd"}')).toEqual(frame('', false, false, 'UtteranceEnd'));
    expect(readRecognitionFrame('not json')).toBeNull();
    expect(readRecognitionFrame('[1]')).toBeNull();
  });

  it.each<[string, string, RecognitionFrame, { pending: string; caption: string | null; send: string | null }]>([
    [
      'interim words caption without keeping them',
      '',
      frame(' where do '),
      { pending: '', caption: 'where do', send: null }
    ],
    [
      'final words join what is pending',
      'where do',
      frame('I park', true),
      { pending: 'where do I park', caption: 'where do I park', send: null }
    ],
    [
      'interim words show after what is pending',
      'where',
      frame('do'),
      { pending: 'where', caption: 'where do', send: null }
    ],
    [
      'speech_final sends the pending words',
      'where do',
      frame('I park', true, true),
      { pending: '', caption: 'where do I park', send: 'where do I park' }
    ],
    [
      'UtteranceEnd sends what is pending',
      'hello there',
      frame('', false, false, 'UtteranceEnd'),
      { pending: '', caption: null, send: 'hello there' }
    ],
    [
      'UtteranceEnd with nothing pending sends nothing',
      '',
      frame('', false, false, 'UtteranceEnd'),
      { pending: '', caption: null, send: null }
    ],
    ['blank words change nothing', 'so', frame('   ', true), { pending: 'so', caption: null, send: null }]
  ])('%s', (_, pending, heard, result) => {
    expect(hearFrame(pending, heard)).toEqual(result);
  });
});
