import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import UiSpecView from './UiSpecView.svelte';
import type { UiElement, UiSpec, UiSpecHandlers } from './ui-spec';

afterEach(cleanup);

const text = (value: string): UiElement => ({ type: 'Element', props: { kind: 'text', text: value } });
const group = (children: string[]): UiElement => ({ type: 'Element', props: { kind: 'options' }, children });

function draw(spec: UiSpec | null | undefined, handlers: UiSpecHandlers = {}) {
  return render(UiSpecView, { props: { spec, handlers } }).container;
}

const paragraphs = (container: HTMLElement) => [...container.querySelectorAll('p')].map((p) => p.textContent);

describe('drawing a specification', () => {
  it.each<[string, UiSpec | null | undefined]>([
    ['no specification', undefined],
    ['a null specification', null],
    ['a root naming no element', { root: 'gone', elements: { shown: text('Hello') } }],
    ['a root naming an inherited key', { root: 'toString', elements: { shown: text('Hello') } }],
    ['a root whose type has no component', { root: 'chart', elements: { chart: { ...text('Hello'), type: 'Chart' } } }]
  ])('draws nothing for %s', (_, spec) => {
    expect(draw(spec).innerHTML.replace(/<!---->/g, '')).toBe('');
  });

  it('draws children in order, leaving out missing keys and types without a component', () => {
    const container = draw({
      root: 'list',
      elements: {
        list: group(['c', 'missing', 'chart', 'a', 'b']),
        a: text('First'),
        b: text('Second'),
        c: text('Third'),
        chart: { ...text('Chart'), type: 'Chart' }
      }
    });
    expect(paragraphs(container)).toEqual(['Third', 'First', 'Second']);
  });

  it('contains an element that fails to draw to that element', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = { type: 'Element' } as unknown as UiElement;
    const container = draw({
      root: 'outer',
      elements: {
        outer: group(['before', 'broken', 'inner', 'after']),
        before: text('Before'),
        broken,
        inner: group(['nested', 'broken']),
        nested: text('Nested'),
        after: text('After')
      }
    });
    expect(paragraphs(container)).toEqual(['Before', 'Nested', 'After']);
    expect(screen.getAllByRole('group')).toHaveLength(2);
  });
});

describe('element events', () => {
  const calls: string[] = [];
  const handlers: UiSpecHandlers = {
    approve: ({ id }) => calls.push(`approve ${id}`),
    reject: ({ id }) => calls.push(`reject ${id}`),
    shareOnCalls: ({ checked }) => calls.push(`share ${checked}`)
  };
  afterEach(() => calls.splice(0));

  const spec: UiSpec = {
    root: 'card',
    elements: {
      card: group(['both', 'unhandled', 'unbound', 'share']),
      both: {
        type: 'Element',
        props: { kind: 'button', text: 'Both' },
        on: {
          press: [
            { action: 'reject', params: { id: 'r1' } },
            { action: 'nobody', params: {} },
            { action: 'approve', params: { id: 'a1' } }
          ]
        }
      },
      unhandled: {
        type: 'Element',
        props: { kind: 'button', text: 'Unhandled' },
        on: { press: { action: 'choose', params: { answer: 'x' } } }
      },
      unbound: {
        type: 'Element',
        props: { kind: 'button', text: 'Unbound' },
        on: { hover: { action: 'approve', params: { id: 'h' } } }
      },
      share: {
        type: 'Element',
        props: { kind: 'checkbox', text: 'Use on calls', checked: false },
        on: {
          enabled: { action: 'shareOnCalls', params: { checked: true } },
          disabled: { action: 'shareOnCalls', params: { checked: false } }
        }
      }
    }
  };

  it.each<[string, (() => Promise<unknown>)[], string[]]>([
    [
      'runs every binding of the event in order, skipping actions without a handler',
      [() => fireEvent.click(screen.getByRole('button', { name: 'Both' }))],
      ['reject r1', 'approve a1']
    ],
    [
      'ignores a binding whose action has no handler',
      [() => fireEvent.click(screen.getByRole('button', { name: 'Unhandled' }))],
      []
    ],
    [
      'ignores an event the element has no binding for',
      [() => fireEvent.click(screen.getByRole('button', { name: 'Unbound' }))],
      []
    ],
    [
      'raises "enabled" on ticking a checkbox and "disabled" on clearing it',
      [
        () => fireEvent.click(screen.getByRole('checkbox', { name: 'Use on calls' })),
        () => fireEvent.click(screen.getByRole('checkbox', { name: 'Use on calls' }))
      ],
      ['share true', 'share false']
    ]
  ])('%s', async (_, steps, expected) => {
    draw(spec, handlers);
    for (const step of steps) await step();
    expect(calls).toEqual(expected);
  });
});
