import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import SegmentedChoice from './SegmentedChoice.svelte';

afterEach(cleanup);

const SPEEDS = [
  { value: '0.9', label: 'Slow' },
  { value: '1', label: 'Normal' },
  { value: '1.1', label: 'Fast' }
];

function mount(value: string, rest?: string) {
  const onchange = vi.fn();
  render(SegmentedChoice, { props: { label: 'Playback speed', options: SPEEDS, value, onchange, rest } });
  return onchange;
}

const tabStops = () =>
  screen
    .getAllByRole('radio')
    .filter((radio) => radio.tabIndex === 0)
    .map((radio) => radio.textContent);

describe('a segmented choice', () => {
  it.each([
    ['ArrowRight', 'Normal', 'Fast'],
    ['ArrowRight', 'Fast', 'Slow'],
    ['ArrowLeft', 'Slow', 'Fast'],
    ['Home', 'Fast', 'Slow'],
    ['End', 'Slow', 'Fast']
  ])('%s from %s chooses %s and moves focus there', async (key, from, to) => {
    const onchange = mount(SPEEDS.find((speed) => speed.label === from)!.value);
    await fireEvent.keyDown(screen.getByRole('radio', { name: from }), { key });
    expect(onchange).toHaveBeenCalledWith(SPEEDS.find((speed) => speed.label === to)!.value);
    expect(document.activeElement?.textContent).toBe(to);
    expect(tabStops()).toEqual([to]);
  });

  it.each([
    ['1', undefined, ['Normal']],
    ['2', undefined, ['Slow']],
    ['2', '1', ['Normal']]
  ])('with %j chosen (resting on %j) only %j is in the tab order', (value, rest, stops) => {
    mount(value, rest);
    expect(tabStops()).toEqual(stops);
    expect(screen.getAllByRole('radio').filter((radio) => radio.getAttribute('aria-checked') === 'true').length).toBe(
      value === '2' ? 0 : 1
    );
  });
});
