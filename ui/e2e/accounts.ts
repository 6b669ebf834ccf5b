// Accounts on the test's local service, made the way a user would: sign up, then the link of
// the verification mail from the service's outbox.
import { expect, type Page } from '@playwright/test';
import type { Backend } from './servers';

export interface OutboxMessage {
  kind: string;
  toAddress: string;
  deepLink: string;
  webLink: string;
}

let counter = 0;
/** An address no other test uses. */
export function freshEmail(): string {
  counter += 1;
  return `e2e-${process.pid}-${Date.now()}-${counter}@example.com`;
}

/** Waits for the newest mail of `kind` to `email`. */
export async function latestMail(backend: Backend, email: string, kind: string): Promise<OutboxMessage> {
  let found: OutboxMessage | undefined;
  await expect
    .poll(async () => {
      const answer = await fetch(`${backend.url}/dev/outbox?to=${encodeURIComponent(email)}`);
      const { messages } = (await answer.json()) as { messages: OutboxMessage[] };
      found = messages.filter((message) => message.kind.includes(kind)).at(-1);
      return found !== undefined;
    })
    .toBe(true);
  return found!;
}

export function linkToken(link: string): string {
  return new URL(link).searchParams.get('token') ?? new URL(link).searchParams.get('ott') ?? '';
}

async function post(backend: Backend, path: string, body: object): Promise<Response> {
  return fetch(`${backend.url}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
}

/** A verified account with a password. */
export async function createAccount(
  backend: Backend,
  name: string,
  password: string,
  email = freshEmail()
): Promise<string> {
  expect(
    (await post(backend, '/api/auth/sign-up/email', { name, email, password, callbackURL: '/app/assistants' })).ok
  ).toBe(true);
  const mail = await latestMail(backend, email, 'verify');
  const verified = await fetch(`${backend.url}/verify-email`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ token: linkToken(mail.webLink) })
  });
  expect(verified.ok).toBe(true);
  return email;
}

/** A session token of a verified account. */
export async function signedInToken(backend: Backend, email: string, password: string): Promise<string> {
  const answer = await post(backend, '/api/auth/sign-in/email', { email, password });
  expect(answer.ok).toBe(true);
  return ((await answer.json()) as { token: string }).token;
}

export const TOKEN_KEY = 'quorbell_auth_token';

/** Stores `token` before the first document only: later loads see what the application left. */
export function storeTokenFirst(page: Page, token: string): Promise<void> {
  return page.addInitScript(
    ([key, value]) => {
      if (!sessionStorage.getItem('e2e-seeded')) {
        sessionStorage.setItem('e2e-seeded', '1');
        localStorage.setItem(key, value);
      }
    },
    [TOKEN_KEY, token]
  );
}

/** A fresh verified account whose session the page starts with; answers its e-mail. */
export async function signInFirst(
  page: Page,
  backend: Backend,
  name = 'Ada Lovelace',
  password = 'correct horse battery'
): Promise<string> {
  const email = await createAccount(backend, name, password);
  await storeTokenFirst(page, await signedInToken(backend, email, password));
  return email;
}
