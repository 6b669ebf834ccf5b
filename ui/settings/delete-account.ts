// Deleting the account from the Data controls tab: the typed confirmation and the request.

import type { RequestFn } from '#service/request.ts';

export const DELETE_CONFIRMATION = 'DELETE';
export const DELETE_REFUSED = 'Account deletion failed. Sign in again and retry.';
export const DELETE_FAILED = 'Account deletion failed.';

export function canConfirmDeletion(typed: string, deleting: boolean): boolean {
  return typed === DELETE_CONFIRMATION && !deleting;
}

/** Asks the service to delete the account; answers the failure text, or null once it is gone. */
export async function deleteAccount(request: RequestFn, confirmation: string): Promise<string | null> {
  try {
    const response = await request('/app/data-controls', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ action: 'delete-account', confirmation })
    });
    if (response.ok) return null;
    try {
      const body = (await response.json()) as { message?: unknown } | null;
      if (typeof body?.message === 'string' && body.message.trim() !== '') return body.message;
    } catch {
      // Not JSON: the fallback below.
    }
    return DELETE_REFUSED;
  } catch (cause) {
    return cause instanceof Error && cause.message ? cause.message : DELETE_FAILED;
  }
}
