// The interface specification of an assistant reply: one Markdown element.

import type { UiSpec } from './ui-spec';

export function replySpec(text: string, streaming: boolean): UiSpec {
  return {
    root: 'response',
    elements: { response: { type: 'Element', props: { kind: 'markdown', text, streaming } } }
  };
}
