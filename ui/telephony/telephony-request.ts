// The calls every telephony card makes: loads that fail silently, and JSON writes whose failure
// is the service's `message` or the card's own sentence.

import type { RequestFn } from '#service/request.ts';

/** The path with `id` placed as one URI component. */
export const agentQuery = (path: string, agentId: string): string => `${path}?agentId=${encodeURIComponent(agentId)}`;

/** The JSON answer of a GET, or undefined on a failure status, a transport failure or a body that is not JSON. */
export async function loadJson(request: RequestFn, path: string, signal?: AbortSignal): Promise<unknown> {
  try {
    const response = await request(path, signal ? { signal } : {});
    if (!response.ok) return undefined;
    return (await response.json()) as unknown;
  } catch {
    return undefined;
  }
}

/**
 * Sends a JSON write. Answers "" on success, otherwise the text to show: the answer's `message`
 * when it has one, else `fallback` (also for a transport failure or a body that is not JSON).
 */
export async function writeJson(
  request: RequestFn,
  path: string,
  method: string,
  body: unknown,
  fallback: string
): Promise<string> {
  let response: Response;
  let answer: unknown;
  try {
    response = await request(path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body)
    });
    answer = await response.json();
  } catch {
    return fallback;
  }
  if (response.ok) return '';
  const message = typeof answer === 'object' && answer !== null ? (answer as { message?: unknown }).message : undefined;
  return typeof message === 'string' && message !== '' ? message : fallback;
}
