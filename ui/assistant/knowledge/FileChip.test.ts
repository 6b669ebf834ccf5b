import { cleanup, render, screen } from '@testing-library/svelte';
import type { Component } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakePlatform } from '#frame/fake-platform.ts';
import { PLATFORM_CONTEXT_KEY } from '#frame/platform.ts';
import FileChip from './FileChip.svelte';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(props: { name: string; size: number; fileId?: string; local?: Blob }, answer: () => Promise<Response>) {
  const request = vi.fn(answer);
  const created: string[] = [];
  const revoked: string[] = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:thumb-${created.length}`;
    created.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
  const view = render(FileChip as Component<typeof props>, {
    props,
    context: new Map<unknown, unknown>([
      [PLATFORM_CONTEXT_KEY, { ...fakePlatform({ path: '/app/assistants' }), request }]
    ])
  });
  return { view, request, created, revoked };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the file chip', () => {
  it('shows a stored image from its preview and releases the object URL when it goes away', async () => {
    const { view, request, created, revoked } = mount(
      { name: 'Logo.PNG', size: 1536, fileId: 'f 1' },
      async () => new Response('png')
    );
    await vi.waitFor(() => expect(view.container.querySelector('img')?.getAttribute('src')).toBe('blob:thumb-0'));
    expect(request).toHaveBeenCalledWith('/app/files/f%201?preview', { method: 'GET' });
    expect(screen.getByText('PNG · 2 KB')).toBeTruthy();
    expect(screen.getByTitle('Logo.PNG')).toBeTruthy();
    view.unmount();
    expect(revoked).toEqual(created);
  });

  it('leaves the thumbnail empty without a message when the preview fails, and never asks for a document', async () => {
    const failed = mount({ name: 'photo.jpg', size: 10, fileId: 'f1' }, async () => new Response('', { status: 404 }));
    await settle();
    expect(failed.view.container.querySelector('img')).toBeNull();
    expect(failed.created).toEqual([]);
    cleanup();
    const doc = mount({ name: 'prices.csv', size: 1572864, fileId: 'f2' }, async () => new Response(''));
    await settle();
    expect(doc.request).not.toHaveBeenCalled();
    expect(screen.getByText('CSV · 1.5 MB')).toBeTruthy();
  });

  it('shows a local image from its bytes', async () => {
    const { view, request, created, revoked } = mount(
      { name: 'new.webp', size: 3, local: new Blob(['abc']) },
      async () => new Response('')
    );
    await settle();
    expect(request).not.toHaveBeenCalled();
    expect(created).toHaveLength(1);
    view.unmount();
    expect(revoked).toEqual(created);
  });
});
