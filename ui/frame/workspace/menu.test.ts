import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import Menu from './Menu.svelte';

afterEach(cleanup);

const trigger = createRawSnippet(() => ({ render: () => '<span>Send as</span>' }));

describe('the shared menu', () => {
  it('draws and chooses entries that carry the same label', async () => {
    const first = vi.fn();
    const second = vi.fn();
    render(Menu, {
      props: {
        label: 'Send as',
        trigger,
        entries: [
          { label: 'bill.pdf', onselect: first },
          { label: 'bill.pdf', onselect: second }
        ]
      }
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Send as' }));
    const items = await screen.findAllByRole('menuitem');
    expect(items.map((item) => item.textContent?.trim())).toEqual(['bill.pdf', 'bill.pdf']);
    await fireEvent.click(items[1]!);
    expect(second).toHaveBeenCalledOnce();
    expect(first).not.toHaveBeenCalled();
  });
});
