import { describe, expect, it, vi } from 'vitest';
import type { AccountResult } from '#service/account.ts';
import { NAME_REQUIRED, NAME_SAVE_FAILED, saveName, STATUS_SAVE_FAILED } from './name-edit';
import { canConfirmDeletion, deleteAccount, DELETE_FAILED, DELETE_REFUSED } from './delete-account';

describe('saving the name', () => {
  it('trims, saves and reloads the page data', async () => {
    const updateUser = vi.fn(async () => ({ data: null, error: null }));
    const invalidate = vi.fn(async () => {});
    expect(await saveName('  Ann Lee ', updateUser, invalidate)).toEqual({ kind: 'saved' });
    expect(updateUser).toHaveBeenCalledWith({ name: 'Ann Lee' });
    expect(invalidate).toHaveBeenCalledTimes(1);
  });

  it.each<[string, string, () => Promise<AccountResult>, unknown]>([
    ['only blanks', '   ', async () => ({ data: null, error: null }), { kind: 'invalid', message: NAME_REQUIRED }],
    [
      'a refusal with its message',
      'Ann',
      async () => ({ data: null, error: { message: 'Name is too long.', status: 400, statusText: '' } }),
      { kind: 'failed', status: 'Name is too long.' }
    ],
    [
      'a refusal without one',
      'Ann',
      async () => ({ data: null, error: { message: '', status: 400, statusText: '' } }),
      { kind: 'failed', status: NAME_SAVE_FAILED }
    ],
    [
      'a failure without a description',
      'Ann',
      async () => Promise.reject(new Error('')),
      { kind: 'failed', status: STATUS_SAVE_FAILED }
    ]
  ])('%s', async (_name, edited, updateUser, outcome) => {
    const invalidate = vi.fn(async () => {});
    expect(await saveName(edited, updateUser, invalidate)).toEqual(outcome);
    expect(invalidate).not.toHaveBeenCalled();
  });
});

describe('deleting the account', () => {
  it('is offered only for DELETE exactly and not while a deletion runs', () => {
    expect(canConfirmDeletion('DELETE', false)).toBe(true);
    expect(canConfirmDeletion('delete', false)).toBe(false);
    expect(canConfirmDeletion('DELETE ', false)).toBe(false);
    expect(canConfirmDeletion('DELETE', true)).toBe(false);
  });

  it.each([
    ['success', async () => new Response('{"success":true}'), null],
    [
      'the service message',
      async () => new Response('{"message":"Sign in again first."}', { status: 403 }),
      'Sign in again first.'
    ],
    ['the refusal fallback', async () => new Response('oops', { status: 500 }), DELETE_REFUSED],
    ['the failure fallback', async () => Promise.reject(new TypeError('')), DELETE_FAILED]
  ])('answers %s', async (_name, request, failure) => {
    const spy = vi.fn((_input: unknown, _init?: RequestInit) => request());
    expect(await deleteAccount(spy, 'DELETE')).toBe(failure);
    expect(JSON.parse(String(spy.mock.calls[0]![1]!.body))).toEqual({
      action: 'delete-account',
      confirmation: 'DELETE'
    });
  });
});
