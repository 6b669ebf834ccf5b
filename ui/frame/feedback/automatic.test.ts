import { afterEach, describe, expect, it } from 'vitest';
import { changeSound, clickSound, installAutomaticSounds } from './automatic';
import { click, recordingFeedback, userEvents } from './fake-events';

afterEach(() => {
  document.body.innerHTML = '';
});

/** Renders `html` and returns the element marked `#t` (or the first element). */
function render(html: string): Element {
  document.body.innerHTML = html;
  return document.querySelector('#t') ?? (document.body.firstElementChild as Element);
}

describe('clickSound', () => {
  it.each<[string, string, ReturnType<typeof clickSound>]>([
    ['a plain button taps', '<button>Save</button>', { kind: 'tap' }],
    ['an element with role button taps', '<div role="button">Go</div>', { kind: 'tap' }],
    ['a click inside a button counts for the button', '<button><span id="t">Save</span></button>', { kind: 'tap' }],
    ['a close icon closes', '<button><svg data-icon="close" id="t"></svg></button>', { kind: 'close' }],
    ['a label starting with close closes', '<button aria-label="Close dialog">x</button>', { kind: 'close' }],
    ['a label starting with dismiss closes, in any case', '<button aria-label="DISMISS">x</button>', { kind: 'close' }],
    [
      'a labelling element can name it',
      '<span id="l">Dismiss alert</span><button id="t" aria-labelledby="l">x</button>',
      { kind: 'close' }
    ],
    ['visible text can name it', '<button> Close </button>', { kind: 'close' }],
    ['a word that only starts like close does not', '<button>Closed tickets</button>', { kind: 'tap' }],
    ['close later in the label does not', '<button aria-label="Open and close">x</button>', { kind: 'tap' }],
    ['a multiplication sign closes', '<button> × </button>', { kind: 'close' }],
    ['a heavy cross closes', '<button>✖</button>', { kind: 'close' }],
    ['a link navigates', '<a href="/calls">Calls</a>', { kind: 'navigate' }],
    ['a close link closes', '<a href="/" aria-label="Close">x</a>', { kind: 'close' }],
    [
      'a switch that is off toggles forward',
      '<button role="switch" aria-checked="false">Wi-Fi</button>',
      { kind: 'toggle', direction: 'forward' }
    ],
    [
      'a switch that is on toggles back',
      '<div role="switch" aria-checked="true">Wi-Fi</div>',
      { kind: 'toggle', direction: 'back' }
    ],
    [
      'a pressed button toggles back',
      '<button aria-pressed="true">Bold</button>',
      { kind: 'toggle', direction: 'back' }
    ],
    [
      'an unpressed button toggles forward',
      '<button aria-pressed="false">Bold</button>',
      { kind: 'toggle', direction: 'forward' }
    ],
    ['a tab selects', '<div role="tab">Calls</div>', { kind: 'select' }],
    ['an option selects', '<li role="option">One</li>', { kind: 'select' }],
    ['a menu item selects', '<button role="menuitem">Rename</button>', { kind: 'select' }],
    ['a closed summary opens', '<details><summary id="t">More</summary></details>', { kind: 'open' }],
    ['an open summary closes', '<details open><summary id="t">More</summary></details>', { kind: 'close' }],
    ['a collapsed button opens', '<button aria-expanded="false">Menu</button>', { kind: 'open' }],
    ['an expanded button closes', '<button aria-expanded="true">Menu</button>', { kind: 'close' }],
    ['plain text is silent', '<p>Hello</p>', null],
    ['a link without an address is silent', '<a>Anchor</a>', null],
    ['a disabled button is silent', '<button disabled>Save</button>', null],
    ['an aria-disabled button is silent', '<button aria-disabled="true">Save</button>', null],
    ['a button in a disabled fieldset is silent', '<fieldset disabled><button id="t">Save</button></fieldset>', null],
    ['a button inside data-sound-ignore is silent', '<div data-sound-ignore><button id="t">Save</button></div>', null],
    ['a button inside a marked element is silent', '<div data-tonelet-open><button id="t">Save</button></div>', null],
    ['a marked element inside a button is silent', '<button><span data-tonelet-tap id="t">Save</span></button>', null],
    ['a checkbox sounds on change instead', '<input type="checkbox">', null],
    ['a radio sounds on change instead', '<input type="radio">', null]
  ])('%s', (_, html, expected) => {
    expect(clickSound(render(html))).toEqual(expected);
  });
});

describe('changeSound', () => {
  it.each<[string, string, ReturnType<typeof changeSound>]>([
    ['a checked checkbox toggles forward', '<input type="checkbox" checked>', { kind: 'toggle', direction: 'forward' }],
    ['an unchecked checkbox toggles back', '<input type="checkbox">', { kind: 'toggle', direction: 'back' }],
    ['a radio selects', '<input type="radio">', { kind: 'select' }],
    ['a range selects', '<input type="range">', { kind: 'select' }],
    ['a select selects', '<select><option>a</option></select>', { kind: 'select' }],
    ['a text field is silent', '<input type="text">', null],
    ['a text area is silent', '<textarea></textarea>', null],
    ['an ignored checkbox is silent', '<label data-sound-ignore><input id="t" type="checkbox"></label>', null],
    ['a marked checkbox is silent', '<input type="checkbox" data-tonelet-toggle>', null]
  ])('%s', (_, html, expected) => {
    expect(changeSound(render(html))).toEqual(expected);
  });
});

describe('installAutomaticSounds', () => {
  it('plays trusted primary clicks and changes at the subtle emphasis', () => {
    const feedback = recordingFeedback();
    const user = userEvents();
    const remove = installAutomaticSounds(document, feedback, user.isTrusted);
    document.body.innerHTML = '<button role="switch" aria-checked="true">A</button><input type="checkbox" checked>';
    const [button, box] = [document.querySelector('button'), document.querySelector('input')] as Element[];

    user.fire(button, click());
    button.dispatchEvent(click()); // not the user's
    user.fire(button, click({ button: 1 }));
    user.fire(box, new Event('change', { bubbles: true }));
    box.dispatchEvent(new Event('change', { bubbles: true }));
    remove();
    user.fire(button, click());

    expect(feedback.played).toEqual([
      ['toggle', { emphasis: 'subtle', direction: 'back' }],
      ['toggle', { emphasis: 'subtle', direction: 'forward' }]
    ]);
  });

  it('reads the state before the page changes it', () => {
    const feedback = recordingFeedback();
    const user = userEvents();
    const remove = installAutomaticSounds(document, feedback, user.isTrusted);
    document.body.innerHTML = '<button aria-expanded="false">Menu</button>';
    const button = document.querySelector('button') as Element;
    button.addEventListener('click', () => button.setAttribute('aria-expanded', 'true'));
    user.fire(button, click());
    user.fire(button, click());
    remove();
    expect(feedback.played.map(([kind]) => kind)).toEqual(['open', 'close']);
  });
});
