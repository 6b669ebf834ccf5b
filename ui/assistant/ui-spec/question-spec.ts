// The interface specification of a multiple-choice question from the agent, the rule that disables its
// choices, and what previewing a voice from it asks for.

import { SPEAKING_SPEEDS, VOICE_PRESETS } from '#assistant/presets.ts';
import type { UiElement, UiSpec } from './ui-spec';
import type { VoiceTestSettings } from './voice-test';

export interface AgentQuestion {
  question: string;
  choices: string[];
  previewText?: string;
}

export const QUESTION_HINT = 'Or reply in your own words in the chat below.';

type SpeedEntry = (typeof SPEAKING_SPEEDS)[number];

function isVoicePreset(choice: string): boolean {
  return (VOICE_PRESETS as readonly string[]).includes(choice);
}

/** The speed a choice names, by its value or, ignoring case, by its label. */
function speedNamed(choice: string): SpeedEntry | null {
  const label = choice.toLowerCase();
  return SPEAKING_SPEEDS.find((speed) => speed.value === choice || speed.label.toLowerCase() === label) ?? null;
}

/** Whether the question offers voices or speeds, and so comes with the voice test controls. */
export function isVoiceQuestion(choices: readonly string[]): boolean {
  return choices.some((choice) => isVoicePreset(choice) || speedNamed(choice) !== null);
}

export interface ChoiceState {
  busy: boolean;
  sending: boolean;
  /** A chat intent is set. */
  intent: boolean;
  /** The question belongs to the conversation's last message. */
  lastMessage: boolean;
}

export function choicesDisabled({ busy, sending, intent, lastMessage }: ChoiceState): boolean {
  return busy || sending || intent || !lastMessage;
}

function button(text: string, disabled: boolean, on: UiElement['on'], secondary = false, selected = false): UiElement {
  return {
    type: 'Element',
    props: {
      kind: 'button',
      text,
      disabled,
      ...(secondary ? { variant: 'secondary' as const } : {}),
      ...(selected ? { selected } : {})
    },
    on
  };
}

/** The choice a reply took: the reply's text when it is one of the choices, else none. */
export function takenChoice(choices: readonly string[], reply: string | undefined): string | null {
  return reply !== undefined && choices.includes(reply) ? reply : null;
}

/**
 * The question card. Each choice gets a button that answers with it, preceded by a listening
 * button when it names a voice preset, or a speed while the agent has a voice. The button of the
 * choice taken, if any, is marked selected.
 */
export function questionSpec(
  question: AgentQuestion,
  agentVoice: string,
  disabled: boolean,
  taken: string | null = null
): UiSpec {
  const elements: Record<string, UiElement> = {
    question: { type: 'Element', props: { kind: 'choice-card' }, children: ['prompt', 'options', 'hint'] },
    prompt: { type: 'Element', props: { kind: 'heading', text: question.question } },
    hint: { type: 'Element', props: { kind: 'hint', text: QUESTION_HINT } }
  };
  const options: string[] = [];
  question.choices.forEach((choice, i) => {
    const speed = speedNamed(choice);
    const preview = isVoicePreset(choice)
      ? button(`Listen: ${choice}`, false, { press: { action: 'preview', params: { voice: choice } } }, true)
      : speed && agentVoice
        ? button(
            `Listen: ${speed.label}`,
            false,
            { press: { action: 'preview', params: { voice: agentVoice, speed: speed.value } } },
            true
          )
        : null;
    if (preview) {
      elements[`choice-${i}-preview`] = preview;
      options.push(`choice-${i}-preview`);
    }
    elements[`choice-${i}`] = button(
      choice,
      disabled,
      { press: { action: 'choose', params: { answer: choice } } },
      false,
      choice === taken
    );
    options.push(`choice-${i}`);
  });
  elements.options = { type: 'Element', props: { kind: 'options' }, children: options };
  return { root: 'question', elements };
}

export interface VoicePreview {
  voice: string;
  speed: string;
  /** The sentence to speak; empty for the service's own sample. */
  text: string;
}

/**
 * What a preview button asks for: its voice, its speed or else the test speed, and the test
 * sentence or else the question's own preview text.
 */
export function voicePreview(
  params: { voice: string; speed?: string },
  settings: VoiceTestSettings,
  previewText: string | undefined
): VoicePreview {
  const sentence = settings.sentence.trim() ? settings.sentence : (previewText ?? '');
  return { voice: params.voice, speed: params.speed ?? settings.speed, text: sentence };
}
