// Switches interaction feedback on for a whole document and returns the function that switches
// it off again.

import { browserAudioContext } from './audio';
import { installAutomaticSounds } from './automatic';
import { installMarking } from './marking';
import { createFeedback, type Feedback } from './player';
import { installPressScale } from './press';

/** The global volume while feedback is mounted. */
export const MOUNTED_VOLUME = 0.25;

/** The events through which a page receives a user activation. */
const GESTURES = ['keydown', 'mousedown', 'pointerdown', 'pointerup', 'touchend'] as const;

function isGesture(event: Event): boolean {
  if (event.type === 'keydown') return (event as KeyboardEvent).key !== 'Escape';
  if (event.type === 'pointerup') return (event as PointerEvent).pointerType !== 'mouse';
  return true;
}

const players = new WeakMap<Document, Feedback>();

/** The one player of `doc`, made on first use. */
export function feedbackFor(doc: Document): Feedback {
  let feedback = players.get(doc);
  if (!feedback) {
    const view = doc.defaultView ?? window;
    feedback = createFeedback({
      createContext: browserAudioContext(view),
      now: () => view.performance.now(),
      random: Math.random,
      setTimeout: (callback, ms) => view.setTimeout(callback, ms),
      hasBeenActive: () => view.navigator.userActivation?.hasBeenActive === true
    });
    players.set(doc, feedback);
  }
  return feedback;
}

/** Forgets the player of `doc`, as a new document would start without one. For tests. */
export function resetFeedback(doc: Document = document): void {
  players.get(doc)?.setEnabled(false);
  players.delete(doc);
}

export interface InstallOptions {
  /** Which events count as the user's own; `event.isTrusted` unless a test says otherwise. */
  isTrusted?: (event: Event) => boolean;
  setTimer?: (callback: () => void, ms: number) => unknown;
}

/** Installs every handler of `feedback` on `doc`; the returned function removes them again. */
export function installFeedback(doc: Document, feedback: Feedback, options: InstallOptions = {}): () => void {
  const isTrusted = options.isTrusted ?? ((event: Event) => event.isTrusted);
  const setTimer = options.setTimer ?? ((callback: () => void, ms: number) => setTimeout(callback, ms));
  const gestureTarget: EventTarget = doc.defaultView ?? doc;

  // On the window, capturing, so the gesture is known before any handler of the document plays.
  const onGesture = (event: Event) => {
    if (isTrusted(event) && isGesture(event)) feedback.noteGesture();
  };
  for (const type of GESTURES) gestureTarget.addEventListener(type, onGesture, true);

  const removers = [
    installAutomaticSounds(doc, feedback, isTrusted),
    installMarking(doc, feedback, isTrusted, setTimer),
    installPressScale(doc)
  ];
  feedback.setVolume(MOUNTED_VOLUME);
  feedback.setEnabled(true);

  let mounted = true;
  return () => {
    if (!mounted) return;
    mounted = false;
    for (const type of GESTURES) gestureTarget.removeEventListener(type, onGesture, true);
    for (const remove of removers) remove();
    feedback.setEnabled(false);
  };
}

/**
 * Switches feedback on for `doc`: global volume 0.25, sounds enabled, automatic and marked
 * sounds and press scale installed. The returned function removes the handlers and disables
 * sounds.
 */
export function mountFeedback(doc: Document = document): () => void {
  return installFeedback(doc, feedbackFor(doc));
}
