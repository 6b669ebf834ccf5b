// The connection token an AI app presents to the service's MCP server. The service keeps only a
// digest, so a new token is shown once, right after it was made; afterwards only its last four
// characters identify it.

import type { RequestFn } from '#service/request.ts';

export const TOKEN_PATH = '/app/settings/mcp-token';
export const TOKEN_LOAD_FAILED = 'The connection token could not be loaded.';
export const TOKEN_CREATE_FAILED = 'A connection token could not be created.';
export const TOKEN_REVOKE_FAILED = 'The connection token could not be revoked.';

export interface TokenInfo {
  hint: string;
  createdAt: string;
  lastUsedAt: string | null;
}

export type TokenAnswer<T> = { ok: true; value: T } | { ok: false; message: string };

async function call<T>(
  request: RequestFn,
  init: RequestInit,
  fallback: string,
  read: (body: Record<string, unknown>) => T | undefined
): Promise<TokenAnswer<T>> {
  try {
    const response = await request(TOKEN_PATH, init);
    let body: Record<string, unknown> = {};
    try {
      const parsed: unknown = await response.json();
      if (parsed && typeof parsed === 'object') body = parsed as Record<string, unknown>;
    } catch {
      // Not JSON: the fallback below.
    }
    if (!response.ok)
      return { ok: false, message: typeof body.message === 'string' && body.message ? body.message : fallback };
    const value = read(body);
    return value === undefined ? { ok: false, message: fallback } : { ok: true, value };
  } catch (cause) {
    return { ok: false, message: cause instanceof Error && cause.message ? cause.message : fallback };
  }
}

function tokenInfo(value: unknown): TokenInfo | null | undefined {
  if (value === null) return null;
  if (!value || typeof value !== 'object') return undefined;
  const { hint, createdAt, lastUsedAt } = value as Record<string, unknown>;
  if (typeof hint !== 'string' || typeof createdAt !== 'string') return undefined;
  return { hint, createdAt, lastUsedAt: typeof lastUsedAt === 'string' ? lastUsedAt : null };
}

export function loadToken(request: RequestFn): Promise<TokenAnswer<TokenInfo | null>> {
  return call(request, {}, TOKEN_LOAD_FAILED, (body) => tokenInfo(body.token));
}

/** Makes a new token (the old one stops working); answers the token itself. */
export function createToken(request: RequestFn): Promise<TokenAnswer<string>> {
  return call(
    request,
    { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' },
    TOKEN_CREATE_FAILED,
    (body) => (typeof body.token === 'string' && body.token ? body.token : undefined)
  );
}

export function revokeToken(request: RequestFn): Promise<TokenAnswer<true>> {
  return call(request, { method: 'DELETE' }, TOKEN_REVOKE_FAILED, () => true as const);
}
