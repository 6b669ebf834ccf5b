import { describe, expect, it } from 'vitest';
import { encodeBase64, frameStart, readAudioFrame, socketUrl } from './audio-frames';

const base64Of = (length: number) => encodeBase64(new Uint8Array(length).fill(0x55));

describe('received audio frames', () => {
  it.each<[string, unknown, number | null]>([
    ['an inbound frame', JSON.stringify({ track: 'inbound', payload: base64Of(160) }), 160],
    ['an outbound frame', JSON.stringify({ track: 'outbound', payload: base64Of(1) }), 1],
    ['the largest frame', JSON.stringify({ track: 'inbound', payload: base64Of(3072) }), 3072],
    ['a frame one byte too long', JSON.stringify({ track: 'inbound', payload: base64Of(3073) }), null],
    ['an empty payload', JSON.stringify({ track: 'inbound', payload: '' }), null],
    ['another track', JSON.stringify({ track: 'both', payload: base64Of(160) }), null],
    ['a payload that is not text', JSON.stringify({ track: 'inbound', payload: [1, 2] }), null],
    ['a payload that is not base64', JSON.stringify({ track: 'inbound', payload: '%%%' }), null],
    ['text that is not JSON', 'hello', null],
    ['a JSON null', 'null', null],
    ['a binary frame', new ArrayBuffer(8), null]
  ])('%s', (_, data, bytes) => {
    expect(readAudioFrame(data)?.bytes.length ?? null).toBe(bytes);
  });

  it('keeps the bytes and the track', () => {
    const frame = readAudioFrame(JSON.stringify({ track: 'outbound', payload: btoa('\xff\x00\x80') }));
    expect(frame).toEqual({ track: 'outbound', bytes: new Uint8Array([0xff, 0x00, 0x80]) });
  });
});

describe('microphone packets', () => {
  it('are 216 characters of padded base64 for 160 bytes', () => {
    const packet = Uint8Array.from({ length: 160 }, (_, i) => i);
    const text = encodeBase64(packet);
    expect(text).toHaveLength(216);
    expect(Uint8Array.from(atob(text), (c) => c.charCodeAt(0))).toEqual(packet);
  });
});

describe('track scheduling', () => {
  it.each<[string, number, number, number | null]>([
    ['a fresh track starts after the lead', 10, 0, 10.06],
    ['a track that fell behind restarts after the lead', 10, 9.9, 10.06],
    ['a track ahead of the clock continues at its playhead', 10, 10.2, 10.2],
    ['a track exactly 0.35 s ahead is still played', 10, 10.35, 10.35],
    ['a track further ahead drops the frame', 10, 10.36, null]
  ])('%s', (_, now, playhead, start) => {
    const result = frameStart(now, playhead);
    if (start === null) expect(result).toBeNull();
    else expect(result).toBeCloseTo(start, 9);
  });
});

describe('listen socket address', () => {
  it.each([
    [
      '/api/call-audio/abc?ticket=t1',
      'http://127.0.0.1:8731/app/telephony/calls/c1/listen',
      'ws://127.0.0.1:8731/api/call-audio/abc?ticket=t1'
    ],
    ['/live?t=1', 'https://service.example/app/telephony/calls/c1/listen?mode=join', 'wss://service.example/live?t=1'],
    ['wss://audio.example/x', 'https://service.example/a', 'wss://audio.example/x'],
    ['relative', 'http://127.0.0.1:1/app/telephony/calls/c1/listen', 'ws://127.0.0.1:1/app/telephony/calls/c1/relative']
  ])('%s against %s', (path, base, expected) => {
    expect(socketUrl(path, base)).toBe(expected);
  });

  it('refuses a path with no base to resolve it against', () => {
    expect(() => socketUrl('/live', '')).toThrow();
  });
});
