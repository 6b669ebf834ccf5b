import { describe, expect, it } from 'vitest';
import { readUiSpec } from './ui-spec-schema';

const button = {
  type: 'Element',
  props: { kind: 'button', text: 'Approve', variant: 'primary', disabled: false },
  on: { press: { action: 'approve', params: { id: 'p1' } } }
};

const spec = (elements: Record<string, unknown>, root = 'card') => ({ root, elements });

/** A valid specification with one field of one element replaced. */
const withElement = (patch: Record<string, unknown>) => spec({ card: { ...button, ...patch } });
const withProps = (patch: Record<string, unknown>) => withElement({ props: { ...button.props, ...patch } });
const withBinding = (binding: unknown) => withElement({ on: { press: binding } });

describe('reading an interface specification', () => {
  it('normalises a valid one: single bindings become lists and unknown fields go', () => {
    const read = readUiSpec({
      root: 'card',
      extra: true,
      elements: {
        card: {
          type: 'Element',
          props: { kind: 'card', title: 'Add contact', colour: 'red' },
          children: ['ok', 'missing'],
          on: {}
        },
        ok: { ...button, on: { press: [button.on.press, { action: 'custom', params: { n: 1, none: null } }] } },
        share: {
          type: 'Element',
          props: { kind: 'checkbox', text: 'Share', checked: true },
          on: { enabled: { action: 'shareOnCalls', params: { checked: true } } }
        }
      }
    });
    expect(read).toEqual({
      root: 'card',
      elements: {
        card: { type: 'Element', props: { kind: 'card', title: 'Add contact' }, children: ['ok', 'missing'], on: {} },
        ok: {
          ...button,
          on: {
            press: [
              { action: 'approve', params: { id: 'p1' } },
              { action: 'custom', params: { n: 1, none: null } }
            ]
          }
        },
        share: {
          type: 'Element',
          props: { kind: 'checkbox', text: 'Share', checked: true },
          on: { enabled: [{ action: 'shareOnCalls', params: { checked: true } }] }
        }
      }
    });
  });

  it.each<[string, unknown]>([
    // Types and kinds the catalog does not know are drawn as nothing or as text, not refused.
    ['a root naming no element', spec({ card: button }, 'gone')],
    ['no elements at all', spec({})],
    ['a type without a component', withElement({ type: 'Chart' })],
    ['a kind the catalog does not know', withProps({ kind: 'table' })],
    ['a preview with a speed', withBinding({ action: 'preview', params: { voice: 'Male Irish', speed: '1.1' } })],
    [
      'an action outside the catalog with any plain values',
      withBinding({ action: 'navigate', params: { to: '/x', n: 2 } })
    ]
  ])('accepts %s', (_, value) => {
    expect(readUiSpec(value)).not.toBeNull();
  });

  it.each<[string, unknown]>([
    ['nothing', undefined],
    ['null', null],
    ['an array', [button]],
    ['a missing root', { elements: { card: button } }],
    ['a root that is not text', spec({ card: button }, 3 as never)],
    ['elements that are a list', { root: 'card', elements: [button] }],
    ['an element that is not an object', spec({ card: 'button' })],
    ['an element without a type', withElement({ type: undefined })],
    ['an element without props', withElement({ props: undefined })],
    ['props without a kind', withProps({ kind: undefined })],
    ['text that is not text', withProps({ text: 5 })],
    ['a title that is not text', withProps({ title: ['x'] })],
    ['disabled that is not a flag', withProps({ disabled: 'true' })],
    ['checked that is not a flag', withProps({ checked: 1 })],
    ['streaming that is not a flag', withProps({ streaming: 'no' })],
    ['an unknown variant', withProps({ variant: 'danger' })],
    ['children that are not a list', withElement({ children: 'ok' })],
    ['a child key that is not text', withElement({ children: ['ok', 2] })],
    ['events that are a list', withElement({ on: [button.on.press] })],
    ['a binding without an action', withBinding({ params: {} })],
    ['a binding without params', withBinding({ action: 'approve' })],
    ['params that are a list', withBinding({ action: 'custom', params: ['x'] })],
    ['a param that is an object', withBinding({ action: 'custom', params: { nested: { a: 1 } } })],
    ['a param that is not finite', withBinding({ action: 'custom', params: { n: Number.NaN } })],
    ['a list holding a broken binding', withBinding([button.on.press, { action: 'approve' }])],
    ['approve without an id', withBinding({ action: 'approve', params: {} })],
    ['reject with an id that is not text', withBinding({ action: 'reject', params: { id: 7 } })],
    ['choose without an answer', withBinding({ action: 'choose', params: { id: 'x' } })],
    ['shareOnCalls with checked as text', withBinding({ action: 'shareOnCalls', params: { checked: 'true' } })],
    ['preview without a voice', withBinding({ action: 'preview', params: { speed: '1' } })],
    ['preview with a numeric speed', withBinding({ action: 'preview', params: { voice: 'Male Irish', speed: 1.1 } })]
  ])('refuses %s', (_, value) => {
    expect(readUiSpec(value)).toBeNull();
  });
});
