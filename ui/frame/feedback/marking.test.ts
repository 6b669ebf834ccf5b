import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { click, mouseDown, recordingFeedback, userEvents, type RecordingFeedback, type Trust } from './fake-events';
import { installMarking, markedSound } from './marking';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('markedSound', () => {
  it.each<[string, string, { kind: string; emphasis: string; element: string } | null]>([
    [
      'the attribute gives the kind',
      '<button data-tonelet-open id="e"><b id="t">Menu</b></button>',
      { kind: 'open', emphasis: 'normal', element: 'e' }
    ],
    [
      'a value naming a kind overrides it',
      '<button data-tonelet-tap="error" id="t">x</button>',
      { kind: 'error', emphasis: 'normal', element: 't' }
    ],
    [
      'a value naming an alias overrides it',
      '<button data-tonelet-tap="droplet" id="t">x</button>',
      { kind: 'close', emphasis: 'normal', element: 't' }
    ],
    [
      'a value naming nothing keeps the default',
      '<button data-tonelet-navigate="swoosh" id="t">x</button>',
      { kind: 'navigate', emphasis: 'normal', element: 't' }
    ],
    [
      'an ancestor gives the emphasis',
      '<nav data-tonelet-emphasis="strong"><a data-tonelet-select id="t">x</a></nav>',
      { kind: 'select', emphasis: 'strong', element: 't' }
    ],
    [
      'the nearest emphasis wins',
      '<div data-tonelet-emphasis="strong"><div data-tonelet-emphasis="subtle"><i data-tonelet-toggle id="t"></i></div></div>',
      { kind: 'toggle', emphasis: 'subtle', element: 't' }
    ],
    [
      'an unknown emphasis is normal',
      '<div data-tonelet-emphasis="loud"><i data-tonelet-close id="t"></i></div>',
      { kind: 'close', emphasis: 'normal', element: 't' }
    ],
    [
      'the nearest marked element wins',
      '<div data-tonelet-open><span data-tonelet-close id="t">x</span></div>',
      { kind: 'close', emphasis: 'normal', element: 't' }
    ],
    [
      'a label stands for the control it holds',
      '<label><input type="checkbox" data-tonelet-toggle id="e"><span id="t">Wi-Fi</span></label>',
      { kind: 'toggle', emphasis: 'normal', element: 'e' }
    ],
    ['a disabled marked element is silent', '<button data-tonelet-tap disabled id="t">x</button>', null],
    [
      'an aria-disabled marked element is silent',
      '<div data-tonelet-tap aria-disabled="true"><span id="t">x</span></div>',
      null
    ],
    ['an unmarked element is silent', '<button id="t">x</button>', null]
  ])('%s', (_, html, expected) => {
    document.body.innerHTML = html;
    const found = markedSound(document.querySelector('#t') as Element);
    expect(found && { kind: found.kind, emphasis: found.emphasis, element: found.element.id }).toEqual(expected);
  });
});

describe('installMarking', () => {
  let feedback: RecordingFeedback;
  let user: Trust;
  let remove: () => void;

  beforeEach(() => {
    vi.useFakeTimers();
    feedback = recordingFeedback();
    user = userEvents();
    remove = installMarking(document, feedback, user.isTrusted, (callback, ms) => setTimeout(callback, ms));
  });
  afterEach(() => {
    remove();
    vi.useRealTimers();
  });

  function render(html: string): HTMLElement {
    document.body.innerHTML = html;
    return document.querySelector('#t') as HTMLElement;
  }

  it("sounds a toast's dismiss button on the mouse press, not again on release", () => {
    const dismiss = render(
      '<div role="status" data-tonelet-emphasis="subtle"><button data-tonelet-close id="t">×</button></div>'
    );
    user.fire(dismiss, mouseDown());
    expect(feedback.played).toEqual([['close', { emphasis: 'subtle', input: 'mouse' }]]);
    user.fire(dismiss, new PointerEvent('pointerup', { bubbles: true, pointerType: 'mouse' }));
    user.fire(dismiss, click());
    vi.runAllTimers();
    expect(feedback.played).toHaveLength(1);
  });

  it('sounds a label and the click it passes to its control once', () => {
    const text = render('<label><input type="checkbox" data-tonelet-toggle><span id="t">Wi-Fi</span></label>');
    const box = document.querySelector('input') as HTMLInputElement;
    user.fire(text, mouseDown());
    user.fire(text, click());
    user.fire(box, click());
    vi.runAllTimers();
    expect(feedback.played).toEqual([['toggle', { emphasis: 'normal', input: 'mouse' }]]);
  });

  it.each<[string, (target: HTMLElement) => void, string | undefined]>([
    ['a keyboard click', (t) => user.fire(t, click({ detail: 0 })), 'keyboard'],
    [
      'a touch',
      (t) => {
        user.fire(t, new PointerEvent('pointerdown', { bubbles: true, pointerType: 'touch', button: 0 }));
        user.fire(t, click());
      },
      'touch'
    ],
    [
      'a pen',
      (t) => {
        user.fire(t, new PointerEvent('pointerdown', { bubbles: true, pointerType: 'pen', button: 0 }));
        user.fire(t, new PointerEvent('click', { bubbles: true, pointerType: 'pen', detail: 1 }));
      },
      'pen'
    ],
    [
      'a keyboard click after an earlier mouse press on the same element',
      (t) => {
        user.fire(t, mouseDown());
        user.fire(t, click());
        vi.runAllTimers();
        user.fire(t, new KeyboardEvent('keydown', { bubbles: true, key: 'Enter' }));
        user.fire(t, click({ detail: 0 }));
      },
      'keyboard'
    ]
  ])('sounds %s on the click', (_, act, input) => {
    const target = render('<button data-tonelet-select id="t">One</button>');
    act(target);
    expect(feedback.played.at(-1)).toEqual(['select', { emphasis: 'normal', input }]);
    expect(feedback.played.filter(([, options]) => options?.input !== 'mouse')).toHaveLength(1);
  });

  it.each<[string, (target: HTMLElement) => void]>([
    ['a secondary press', (t) => user.fire(t, mouseDown({ button: 2 }))],
    ['events that are not the user’s', (t) => (t.dispatchEvent(mouseDown()), t.dispatchEvent(click()))],
    [
      'a disabled element',
      (t) => (t.setAttribute('aria-disabled', 'true'), user.fire(t, mouseDown()), user.fire(t, click()))
    ]
  ])('stays silent for %s', (_, act) => {
    act(render('<button data-tonelet-tap id="t">x</button>'));
    expect(feedback.played).toEqual([]);
  });

  it('stops when removed', () => {
    const target = render('<button data-tonelet-tap id="t">x</button>');
    remove();
    user.fire(target, mouseDown());
    user.fire(target, click({ detail: 0 }));
    expect(feedback.played).toEqual([]);
  });
});
