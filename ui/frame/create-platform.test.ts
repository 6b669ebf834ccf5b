import { render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentToken, resetTokenState, TOKEN_KEY } from '#service/token.ts';
import { createDashboardPlatform, type PlatformRouter } from './create-platform';
import { MISSING_PLATFORM } from './platform';
import PlatformProbe from './PlatformProbe.test.svelte';

function router(path: string, data: Record<string, unknown> = {}) {
  const page = { url: new URL(`http://app${path}`), data };
  return {
    page,
    goto: vi.fn<PlatformRouter['goto']>(async () => {}),
    invalidateAll: vi.fn(async () => {})
  };
}

beforeEach(() => {
  resetTokenState();
  localStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

describe('the dashboard platform', () => {
  it('follows the current page', () => {
    const r = router('/app/settings?connection=failed', { usage: { usedMinutes: 12 } });
    const platform = createDashboardPlatform(r);
    expect([platform.variant, platform.pathname, platform.connectionFailed, platform.googleEnabled]).toEqual([
      'native',
      '/app/settings',
      true,
      true
    ]);
    expect(platform.usage).toEqual({ includedMinutes: 150, usedMinutes: 12 });

    r.page.url = new URL('http://app/login');
    r.page.data = { googleEnabled: false };
    expect([platform.pathname, platform.connectionFailed, platform.googleEnabled, platform.usage]).toEqual([
      '/login',
      false,
      false,
      null
    ]);
  });

  it('opens "/download" outside and navigates everywhere else', async () => {
    const open = vi.fn();
    vi.stubGlobal('open', open);
    const r = router('/app');
    const platform = createDashboardPlatform(r);

    await platform.navigate('/download');
    await platform.navigate('/app/calls', { invalidateAll: true });
    expect(open).toHaveBeenCalledWith(expect.stringMatching(/\/download$/), '_blank', 'noopener,noreferrer');
    expect(r.goto).toHaveBeenCalledExactlyOnceWith('/app/calls', { invalidateAll: true });
  });

  it.each(['sessionEnded', 'accountDeleted'] as const)(
    '%s forgets the token and reloads the sign-in screen',
    async (member) => {
      localStorage.setItem(TOKEN_KEY, 'tok');
      const r = router('/app');
      await createDashboardPlatform(r)[member]();
      expect([currentToken(), localStorage.getItem(TOKEN_KEY)]).toEqual([null, null]);
      expect(r.goto).toHaveBeenCalledWith('/login', { invalidateAll: true });
    }
  );

  it('answers contact sync with its notice', async () => {
    await expect(createDashboardPlatform(router('/app')).syncContacts()).resolves.toBe(
      'Device contact sync will be available in an upcoming update.'
    );
  });
});

describe('usePlatform', () => {
  it('fails without an application layout', () => {
    expect(() => render(PlatformProbe)).toThrow(MISSING_PLATFORM);
  });
});
