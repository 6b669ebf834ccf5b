// A proposed action's card as an interface specification, so that it is drawn by the same
// renderer as replies and questions and its controls raise the catalog's actions.

import type { UiElement, UiSpec } from '#assistant/ui-spec/ui-spec.ts';
import type { ActionCard } from './action-cards';

const element = (props: UiElement['props'], extra: Omit<UiElement, 'type' | 'props'> = {}): UiElement => ({
  type: 'Element',
  props,
  ...extra
});

/** The card of action `id`; its buttons and checkbox are disabled while `updating`. */
export function actionCardSpec(id: string, card: ActionCard, updating: boolean): UiSpec {
  const elements: Record<string, UiElement> = {};
  const children: string[] = [];
  const add = (key: string, value: UiElement) => {
    elements[key] = value;
    children.push(key);
  };

  card.texts.forEach((text, index) => {
    if (text !== '') add(`text-${index}`, element({ kind: 'text', text }));
  });
  if (card.hint) add('hint', element({ kind: 'hint', text: card.hint }));
  if (card.share) {
    add(
      'share',
      element(
        { kind: 'checkbox', text: card.share.label, checked: card.share.checked, disabled: updating },
        {
          on: {
            enabled: { action: 'shareOnCalls', params: { checked: true } },
            disabled: { action: 'shareOnCalls', params: { checked: false } }
          }
        }
      )
    );
  }
  // The status line is there from the start, empty while the decision is open and before the
  // buttons, so that it stays in place when they go and screen readers announce its text.
  add('status', element({ kind: 'status', text: card.status ?? '' }));
  if (card.buttons) {
    elements.approve = element(
      { kind: 'button', text: card.buttons.approve, variant: 'primary', disabled: updating },
      { on: { press: { action: 'approve', params: { id } } } }
    );
    elements.reject = element(
      { kind: 'button', text: card.buttons.reject, variant: 'secondary', disabled: updating },
      { on: { press: { action: 'reject', params: { id } } } }
    );
    add('actions', element({ kind: 'actions' }, { children: ['approve', 'reject'] }));
  }

  elements.card = element({ kind: 'card', title: card.title }, { children });
  return { root: 'card', elements };
}
