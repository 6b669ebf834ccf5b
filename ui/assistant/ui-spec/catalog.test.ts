import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import UiSpecView from './UiSpecView.svelte';
import type { ElementProps, UiSpec } from './ui-spec';

afterEach(cleanup);

/** A specification of one element holding a button. */
function single(props: ElementProps): UiSpec {
  return {
    root: 'root',
    elements: {
      root: { type: 'Element', props, children: ['inside'] },
      inside: { type: 'Element', props: { kind: 'button', text: 'Approve' } }
    }
  };
}

const draw = (spec: UiSpec) => render(UiSpecView, { props: { spec } }).container;

describe('catalog kinds', () => {
  it.each<[ElementProps['kind'], string]>([
    ['choice-card', 'Chat choices'],
    ['options', 'Suggested replies'],
    ['actions', 'Approval actions']
  ])('%s is labelled "%s" and holds its children', (kind, label) => {
    draw(single({ kind }));
    expect(within(screen.getByLabelText(label)).getByRole('button', { name: 'Approve' })).toBeTruthy();
  });

  it('a card collapses its children, expands them again and closes entirely', async () => {
    draw(single({ kind: 'card', title: 'Add contact' }));
    const card = screen.getByRole('region', { name: 'Add contact' });
    expect(card.textContent).toContain('Add contact');

    await fireEvent.click(within(card).getByRole('button', { name: 'Minimize card' }));
    expect(within(card).queryByRole('button', { name: 'Approve' })).toBeNull();

    await fireEvent.click(within(card).getByRole('button', { name: 'Expand card' }));
    expect(within(card).getByRole('button', { name: 'Approve' })).toBeTruthy();

    await fireEvent.click(within(card).getByRole('button', { name: 'Close card' }));
    expect(screen.queryByRole('region', { name: 'Add contact' })).toBeNull();
  });

  it('a card drawn anew is open again', async () => {
    const { rerender } = render(UiSpecView, { props: { spec: single({ kind: 'card', title: 'Add contact' }) } });
    await fireEvent.click(screen.getByRole('button', { name: 'Close card' }));
    await rerender({ spec: null });
    await rerender({ spec: single({ kind: 'card', title: 'Add contact' }) });
    expect(screen.getByRole('button', { name: 'Approve' })).toBeTruthy();
  });

  it.each<[string, ElementProps, boolean, boolean]>([
    ['an enabled primary button', { kind: 'button', text: 'Go' }, false, false],
    ['a disabled secondary button', { kind: 'button', text: 'Go', disabled: true, variant: 'secondary' }, true, true]
  ])('%s', (_, props, disabled, secondary) => {
    draw({ root: 'b', elements: { b: { type: 'Element', props } } });
    const button = screen.getByRole<HTMLButtonElement>('button', { name: 'Go' });
    expect([button.disabled, button.classList.contains('secondary')]).toEqual([disabled, secondary]);
  });

  it.each<[ElementProps, boolean, boolean]>([
    [{ kind: 'checkbox', text: 'Use on calls', checked: true }, true, false],
    [{ kind: 'checkbox', text: 'Use on calls', disabled: true }, false, true]
  ])('a checkbox %j is ticked %s and disabled %s', (props, checked, disabled) => {
    draw({ root: 'c', elements: { c: { type: 'Element', props } } });
    const box = screen.getByRole<HTMLInputElement>('checkbox', { name: 'Use on calls' });
    expect([box.checked, box.disabled]).toEqual([checked, disabled]);
  });

  it.each<[string, string]>([
    ['heading', 'strong'],
    ['status', '[role="status"]'],
    ['hint', 'p'],
    ['text', 'p'],
    ['anything-else', 'p'],
    ['markdown', 'p']
  ])('%s draws its text, line breaks kept, as %s', (kind, selector) => {
    const container = draw({
      root: 't',
      elements: { t: { type: 'Element', props: { kind, text: 'Line one\nLine two' } } }
    });
    expect(container.querySelector(selector)?.textContent).toBe('Line one\nLine two');
  });
});
