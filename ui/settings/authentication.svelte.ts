// The authentication card's state: the account's sign-in methods, the password form (adding a
// first password or changing it) and linking Google.

import type { AccountResult } from '#service/account.ts';
import type { LinkSocialRequest } from '#frame/platform.ts';
import type { RequestFn } from '#service/request.ts';

export const METHODS_PATH = '/app/settings/authentication';
export const LOAD_FAILED = 'Unable to load sign-in methods. Please refresh and try again.';
export const MISMATCH = 'Passwords do not match.';
export const CHANGE_FAILED = 'Unable to change password. Please sign in again and retry.';
export const ADD_FAILED = 'Unable to add password. Please sign in again and retry.';
export const GOOGLE_FAILED = 'Unable to connect Google.';
export const UNKNOWN_FAILURE = 'Something went wrong. Please try again.';
export const GOOGLE_RETURNED_FAILED =
  'Google could not be connected. Use the Google account with your existing email and try again.';

export interface SignInMethods {
  hasPassword: boolean;
  hasGoogle: boolean;
  googleEnabled: boolean;
}

export interface AuthenticationOptions {
  request: RequestFn;
  changePassword(input: {
    currentPassword: string;
    newPassword: string;
    revokeOtherSessions: boolean;
  }): Promise<AccountResult>;
  linkSocial(input: LinkSocialRequest): Promise<{ error?: { message: string } }>;
  isNative(): boolean;
  email: string;
}

class Failure extends Error {}

function readMethods(value: unknown): SignInMethods | null {
  if (typeof value !== 'object' || value === null) return null;
  const body = value as Record<string, unknown>;
  return {
    hasPassword: body.hasPassword === true,
    hasGoogle: body.hasGoogle === true,
    googleEnabled: body.googleEnabled === true
  };
}

async function messageOf(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { message?: unknown } | null;
    return typeof body?.message === 'string' ? body.message : '';
  } catch {
    return '';
  }
}

export class Authentication {
  methods = $state.raw<SignInMethods | null>(null);
  formOpen = $state.raw(false);
  currentPassword = $state('');
  newPassword = $state('');
  confirmPassword = $state('');
  #busy = $state.raw(false);
  #message = $state.raw('');
  #isError = $state.raw(false);
  readonly #options: AuthenticationOptions;

  constructor(options: AuthenticationOptions) {
    this.#options = options;
  }

  get busy(): boolean {
    return this.#busy;
  }
  get message(): string {
    return this.#message;
  }
  get isError(): boolean {
    return this.#isError;
  }

  #fail(text: string): void {
    this.#message = text.trim() === '' ? UNKNOWN_FAILURE : text;
    this.#isError = true;
  }

  #clearMessage(): void {
    this.#message = '';
    this.#isError = false;
  }

  async load(): Promise<void> {
    try {
      const response = await this.#options.request(METHODS_PATH);
      if (!response.ok) throw new Failure(LOAD_FAILED);
      const methods = readMethods(await response.json());
      if (!methods) throw new Failure(LOAD_FAILED);
      this.methods = methods;
    } catch (cause) {
      this.#fail(cause instanceof Failure ? cause.message : LOAD_FAILED);
    }
  }

  /** The password button: opens or closes the form, with empty fields. */
  toggleForm(): void {
    if (this.#busy) return;
    this.formOpen = !this.formOpen;
    this.currentPassword = '';
    this.newPassword = '';
    this.confirmPassword = '';
    this.#clearMessage();
  }

  async submitPassword(): Promise<void> {
    const methods = this.methods;
    if (this.#busy || methods === null) return;
    this.#clearMessage();
    if (this.newPassword !== this.confirmPassword) {
      this.#fail(MISMATCH);
      return;
    }
    this.#busy = true;
    try {
      if (methods.hasPassword) {
        const result = await this.#options.changePassword({
          currentPassword: this.currentPassword,
          newPassword: this.newPassword,
          revokeOtherSessions: true
        });
        if (result.error) throw new Failure(result.error.message || CHANGE_FAILED);
      } else {
        const response = await this.#options.request(METHODS_PATH, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ newPassword: this.newPassword })
        });
        if (!response.ok) throw new Failure((await messageOf(response)) || ADD_FAILED);
      }
      this.methods = { ...methods, hasPassword: true };
      this.currentPassword = '';
      this.newPassword = '';
      this.confirmPassword = '';
      this.formOpen = false;
      this.#clearMessage();
    } catch (cause) {
      this.#fail(cause instanceof Failure ? cause.message : cause instanceof Error ? cause.message : '');
    } finally {
      this.#busy = false;
    }
  }

  async connectGoogle(): Promise<void> {
    if (this.#busy) return;
    this.#busy = true;
    this.#clearMessage();
    try {
      const result = await this.#options.linkSocial({
        provider: 'google',
        callbackURL: '/app/settings',
        errorCallbackURL: '/app/settings?connection=failed',
        loginHint: this.#options.email
      });
      if (result.error) throw new Failure(result.error.message || GOOGLE_FAILED);
      if (this.#options.isNative()) {
        await this.load();
        if (!this.#isError) this.#clearMessage();
      }
    } catch (cause) {
      this.#fail(cause instanceof Failure ? cause.message : cause instanceof Error ? cause.message : '');
    } finally {
      this.#busy = false;
    }
  }
}
