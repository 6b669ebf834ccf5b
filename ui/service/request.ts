// The one authorized fetch of the interface. It resolves paths against the service, attaches
// the bearer token, always sends credentials, and keeps a token the service renews through the
// "set-auth-token" header. It returns the raw response: status handling is the caller's.

import { currentToken, loadToken, storeToken } from './token';
import { serviceUrl } from './url';

export type RequestInput = string | URL | Request;
export type RequestFn = (input: RequestInput, init?: RequestInit) => Promise<Response>;

export const RENEWED_TOKEN_HEADER = 'set-auth-token';

function targetUrl(input: RequestInput): string {
  if (typeof input === 'string') return serviceUrl(input);
  // Only a Request's URL is used (not its method, headers or body); callers pass strings.
  if ('url' in input) return serviceUrl(input.url);
  return input.href;
}

export async function request(input: RequestInput, init: RequestInit = {}): Promise<Response> {
  await loadToken();
  const headers = new Headers(init.headers);
  const token = currentToken();
  if (token !== null && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`);

  const response = await fetch(targetUrl(input), {
    ...init,
    headers,
    credentials: init.credentials ?? 'include'
  });

  // Renewal applies to every status; storeToken ignores a blank value.
  const renewed = response.headers.get(RENEWED_TOKEN_HEADER);
  if (renewed !== null) await storeToken(renewed);
  return response;
}
