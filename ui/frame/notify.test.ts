import { describe, expect, it } from 'vitest';
import {
  clip,
  firstLine,
  isAppTarget,
  notificationFor,
  shouldNotify,
  targetAgent,
  type NotifyContext,
  type NotifyEvent
} from './notify';

const reply: NotifyEvent = { kind: 'reply', agentId: 'a1', agentName: 'Reception', requestId: 'r1', output: 'Done.' };
const call: NotifyEvent = { kind: 'urgent-call', callId: 'c1', agentId: 'a1', externalNumber: '+442079460123' };

describe('whether an event notifies', () => {
  it.each<[string, NotifyContext, boolean]>([
    [
      'window in the background, both switches on',
      { windowFocused: false, accountNotifications: true, agentNotifications: true },
      true
    ],
    [
      'switches never set count as on',
      { windowFocused: false, accountNotifications: undefined, agentNotifications: undefined },
      true
    ],
    ['window focused', { windowFocused: true, accountNotifications: true, agentNotifications: true }, false],
    [
      'account notifications off',
      { windowFocused: false, accountNotifications: false, agentNotifications: true },
      false
    ],
    [
      "agent's notifications off",
      { windowFocused: false, accountNotifications: true, agentNotifications: false },
      false
    ]
  ])('%s', (_, context, expected) => {
    expect(shouldNotify(context, reply)).toBe(expected);
    expect(shouldNotify(context, call)).toBe(expected);
  });
});

describe('what a notification says', () => {
  it.each([
    ['markup and links lose their syntax', '## Booked\nfor two', 'Booked'],
    [
      'leading blank lines and raw HTML are skipped',
      '\n\n<div></div>\n**Table** for [two](https://a.example/) at 7',
      'Table for two at 7'
    ],
    ['an image alone is no line', '![map](https://a.example/m.png)\nSee you', 'See you'],
    ['control characters become spaces', 'Done\u0007 now\tthanks', 'Done now thanks'],
    ['an empty reply gives an empty line', '', '']
  ])('the first line of a reply: %s', (_, markdown, line) => {
    expect(firstLine(markdown)).toBe(line);
  });

  it('clips by characters and ends a clipped text with an ellipsis', () => {
    expect(clip('abc', 3)).toBe('abc');
    expect(clip('abcd', 3)).toBe('ab…');
    expect(Array.from(clip('😀'.repeat(500), 400))).toHaveLength(400);
  });

  it('names the agent, the caller and the place activation leads to', () => {
    expect(
      notificationFor({ ...reply, agentId: 'a 1', requestId: 'r/1', output: 'Booked **for two**.\nMore' })
    ).toEqual({
      id: 'reply-r_1',
      title: 'Reception replied',
      body: 'Booked for two.',
      target: '/app/assistants?agent=a%201'
    });
    expect(notificationFor({ ...call, contactName: 'Mia Chen', alertReason: 'Water leak' })).toEqual({
      id: 'call-c1',
      title: 'Urgent call · Mia Chen',
      body: 'Water leak',
      target: '/app/calls?call=c1',
      urgent: true
    });
    expect(notificationFor(call).title).toBe('Urgent call · +442079460123');
    expect(notificationFor({ ...reply, output: 'x'.repeat(1000) }).body).toHaveLength(400);
  });
});

describe('targets', () => {
  it.each([
    ['/app/calls?call=c1', true],
    ['/app/assistants?agent=a1', true],
    ['/app', true],
    ['/login', false],
    ['/application', false],
    ['https://example.com/app/', false],
    ['//example.com/app/x', false],
    ['/app/../login', false],
    ['/app/calls call', false]
  ])('%s is followed: %s', (target, followed) => {
    expect(isAppTarget(target)).toBe(followed);
  });

  it('reads the agent of a conversation target only', () => {
    expect(targetAgent('/app/assistants?agent=a%201')).toBe('a 1');
    expect(targetAgent('/app/assistants?phone=setup&agent=a1')).toBeNull();
    expect(targetAgent('/app/calls?call=c1')).toBeNull();
    expect(targetAgent('/app/assistants')).toBeNull();
  });
});
