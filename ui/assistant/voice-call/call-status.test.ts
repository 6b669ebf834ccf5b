import { describe, expect, it } from 'vitest';
import { callTitle, captionText, formatDuration, statusText, type CallState } from './call-status';

describe('what the call dialog shows', () => {
  it.each<[CallState, boolean, string]>([
    ['connecting', false, 'Connecting…'],
    ['listening', false, 'Listening'],
    ['listening', true, 'Microphone muted'],
    ['thinking', true, 'Thinking…'],
    ['speaking', false, 'Speaking'],
    ['ended', true, 'Call ended']
  ])('%s (muted %s) reads %j', (state, muted, text) => {
    expect(statusText(state, muted)).toBe(text);
  });

  it.each<[string, string, CallState, string]>([
    [
      'Speech recognition timed out. Please retry.',
      'old words',
      'ended',
      'Speech recognition timed out. Please retry.'
    ],
    ['', 'What time do you open?', 'thinking', 'What time do you open?'],
    ['', '', 'connecting', 'Getting your conversation ready'],
    ['', '', 'ended', 'Your conversation has ended.'],
    ['', '', 'listening', 'Go ahead. I’m here to help.']
  ])('caption with error %j and caption %j while %s', (error, caption, state, text) => {
    expect(captionText(error, caption, state)).toBe(text);
  });

  it.each([
    [0, '00:00'],
    [59.9, '00:59'],
    [61, '01:01'],
    [3600, '60:00']
  ])('%d seconds read %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it('titles in-app and simulated calls', () => {
    expect(callTitle(null)).toBe('In-app call');
    expect(callTitle({ direction: 'inbound' })).toBe('Simulated inbound call');
    expect(callTitle({ direction: 'outbound', purpose: 'x' })).toBe('Simulated outbound call');
  });
});
