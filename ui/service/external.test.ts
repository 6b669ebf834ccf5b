import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '#shell/fake-bridge.ts';
import { openExternal } from './external';
import { SERVICE_ORIGIN } from './url';

let fake: FakeBridge | undefined;
let windowOpen: ReturnType<typeof vi.fn<Window['open']>>;

beforeEach(() => {
  windowOpen = vi.fn<Window['open']>(() => null);
  vi.spyOn(window, 'open').mockImplementation(windowOpen);
});
afterEach(() => {
  fake?.remove();
  fake = undefined;
});

const targets: [string, string][] = [
  ['/pricing', `${SERVICE_ORIGIN}/pricing`],
  ['https://calendar.example/consent?x=1', 'https://calendar.example/consent?x=1'],
  ['mailto:help@example.com', 'mailto:help@example.com'],
  ['pricing', 'pricing']
];

describe('openExternal', () => {
  it.each(targets)('inside the shell asks the opener for %s', async (input, expected) => {
    fake = installFakeBridge({ 'plugin:opener|open_url': () => null });
    await openExternal(input);

    expect(fake.calls).toEqual([{ command: 'plugin:opener|open_url', args: { url: expected }, options: undefined }]);
    expect(windowOpen).not.toHaveBeenCalled();
  });

  it.each(targets)('outside the shell opens %s in a new browsing context', async (input, expected) => {
    await openExternal(input);
    expect(windowOpen).toHaveBeenCalledExactlyOnceWith(expected, '_blank', 'noopener,noreferrer');
  });

  it('falls back to a new browsing context when the opener refuses', async () => {
    fake = installFakeBridge({
      'plugin:opener|open_url': () => {
        throw 'Not allowed to open url javascript:alert(1)';
      }
    });
    await openExternal('/terms');
    expect(windowOpen).toHaveBeenCalledExactlyOnceWith(`${SERVICE_ORIGIN}/terms`, '_blank', 'noopener,noreferrer');
  });
});
