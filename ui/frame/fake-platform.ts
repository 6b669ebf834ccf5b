// A dashboard platform for component tests: every action is a spy that succeeds, the page is
// fixed, and `renderWith` mounts a component under it.

import { render } from '@testing-library/svelte';
import type { Component } from 'svelte';
import { vi } from 'vitest';
import type { AccountResult } from '#service/account.ts';
import { PLATFORM_CONTEXT_KEY, type AuthActions, type DashboardPlatform } from './platform';

export interface FakePlatformOptions {
  path?: string;
  googleEnabled?: boolean;
  native?: boolean;
  auth?: Partial<AuthActions>;
}

const success = async (): Promise<AccountResult> => ({ data: null, error: null });

export function fakePlatform({
  path = '/login',
  googleEnabled = true,
  native = false,
  auth = {}
}: FakePlatformOptions = {}) {
  const url = new URL(`http://app.test${path}`);
  return {
    variant: 'native',
    url,
    pathname: url.pathname,
    googleEnabled,
    usage: null,
    connectionFailed: false,
    auth: {
      signInEmail: vi.fn(success),
      signUpEmail: vi.fn(success),
      requestPasswordReset: vi.fn(success),
      resetPassword: vi.fn(success),
      signInGoogle: vi.fn(async () => ({ completed: false })),
      consumeResetToken: vi.fn(() => ''),
      onResetToken: vi.fn(() => () => {}),
      ...auth
    },
    signOut: vi.fn(success),
    updateUser: vi.fn(success),
    changePassword: vi.fn(success),
    linkSocial: vi.fn(async () => ({})),
    sessionEnded: vi.fn(async () => {}),
    accountDeleted: vi.fn(async () => {}),
    navigate: vi.fn(async () => {}),
    invalidate: vi.fn(async () => {}),
    request: vi.fn(async () => new Response('{}')),
    isNative: () => native,
    openExternal: vi.fn(async () => {}),
    publicUrl: (page: string) => `https://quorbell.test${page}`,
    saveBytesToFile: vi.fn(async () => true),
    syncContacts: vi.fn(async () => '')
  } satisfies DashboardPlatform;
}

export function renderWith<Props extends Record<string, unknown>>(
  component: Component<Props>,
  platform: DashboardPlatform,
  props: Props = {} as Props
) {
  return render(component, { props, context: new Map([[PLATFORM_CONTEXT_KEY, platform]]) } as Parameters<
    typeof render<Component<Props>>
  >[1]);
}
