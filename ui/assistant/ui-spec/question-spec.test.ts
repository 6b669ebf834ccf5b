import { cleanup, render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import MarkdownProbe from './MarkdownProbe.test.svelte';
import UiSpecView from './UiSpecView.svelte';
import {
  choicesDisabled,
  isVoiceQuestion,
  questionSpec,
  takenChoice,
  voicePreview,
  QUESTION_HINT
} from './question-spec';
import { replySpec } from './reply-spec';
import { readUiSpec } from './ui-spec-schema';
import type { UiSpec } from './ui-spec';

/** The options of a question card as [key, text, variant, disabled, press bindings]. */
function options(spec: UiSpec) {
  return (spec.elements.options.children ?? []).map((key) => {
    const { props, on } = spec.elements[key];
    return [key, props.text, props.variant ?? 'primary', props.disabled ?? false, on?.press];
  });
}

const choose = (answer: string) => ({ action: 'choose', params: { answer } });
const preview = (voice: string, speed?: string) => ({
  action: 'preview',
  params: speed ? { voice, speed } : { voice }
});

describe('the question card', () => {
  it('has the prompt, the options and the hint, in that order', () => {
    const spec = questionSpec({ question: 'Which day suits you?', choices: ['Monday'] }, '', false);
    expect(spec.root).toBe('question');
    expect(spec.elements.question).toMatchObject({
      props: { kind: 'choice-card' },
      children: ['prompt', 'options', 'hint']
    });
    expect(spec.elements.prompt.props).toEqual({ kind: 'heading', text: 'Which day suits you?' });
    expect(spec.elements.hint.props).toEqual({ kind: 'hint', text: QUESTION_HINT });
    expect(QUESTION_HINT).toBe('Or reply in your own words in the chat below.');
    expect(readUiSpec(spec)).not.toBeNull();
  });

  it.each<[string, string[], string, unknown[][]]>([
    [
      'plain choices',
      ['Monday', 'Tuesday'],
      'Female British',
      [
        ['choice-0', 'Monday', 'primary', false, choose('Monday')],
        ['choice-1', 'Tuesday', 'primary', false, choose('Tuesday')]
      ]
    ],
    [
      'voice presets, each after its preview',
      ['Female British', 'Male Irish'],
      '',
      [
        ['choice-0-preview', 'Listen: Female British', 'secondary', false, preview('Female British')],
        ['choice-0', 'Female British', 'primary', false, choose('Female British')],
        ['choice-1-preview', 'Listen: Male Irish', 'secondary', false, preview('Male Irish')],
        ['choice-1', 'Male Irish', 'primary', false, choose('Male Irish')]
      ]
    ],
    [
      'speeds by label in any case or by value, on an agent with a voice',
      ['fast', '0.9', 'Normal speed'],
      'Male Irish',
      [
        ['choice-0-preview', 'Listen: Fast', 'secondary', false, preview('Male Irish', '1.1')],
        ['choice-0', 'fast', 'primary', false, choose('fast')],
        ['choice-1-preview', 'Listen: Slow', 'secondary', false, preview('Male Irish', '0.9')],
        ['choice-1', '0.9', 'primary', false, choose('0.9')],
        ['choice-2', 'Normal speed', 'primary', false, choose('Normal speed')]
      ]
    ],
    ['speeds on an agent without a voice', ['Fast'], '', [['choice-0', 'Fast', 'primary', false, choose('Fast')]]],
    [
      'near-misses of a voice preset',
      ['female british', 'Female British '],
      'Male Irish',
      [
        ['choice-0', 'female british', 'primary', false, choose('female british')],
        ['choice-1', 'Female British ', 'primary', false, choose('Female British ')]
      ]
    ]
  ])('draws %s', (_, choices, voice, expected) => {
    expect(options(questionSpec({ question: 'Pick one', choices }, voice, false))).toEqual(expected);
  });

  it.each<[string, string | undefined, string | null]>([
    ['a reply that is a choice takes it', 'Male Irish', 'Male Irish'],
    ['a reply in other words takes none', 'Something warmer', null],
    ['a choice is matched exactly', 'male irish', null],
    ['no reply yet takes none', undefined, null]
  ])('%s', (_, reply, taken) => {
    expect(takenChoice(['Female British', 'Male Irish'], reply)).toBe(taken);
    const selected = Object.entries(
      questionSpec({ question: 'Voice?', choices: ['Female British', 'Male Irish'] }, '', true, taken).elements
    )
      .filter(([, element]) => element.props.selected === true)
      .map(([key]) => key);
    expect(selected).toEqual(taken === null ? [] : ['choice-1']);
  });

  it('disables the choices but never their previews', () => {
    const spec = questionSpec({ question: 'Voice?', choices: ['Male Irish', 'Fast'] }, 'Male Irish', true);
    expect(options(spec).map(([key, , , disabled]) => [key, disabled])).toEqual([
      ['choice-0-preview', false],
      ['choice-0', true],
      ['choice-1-preview', false],
      ['choice-1', true]
    ]);
  });

  it.each<[string, boolean, boolean, boolean, boolean, boolean]>([
    ['on the last message when idle', false, false, false, true, false],
    ['while busy', true, false, false, true, true],
    ['while sending', false, true, false, true, true],
    ['while a chat intent is set', false, false, true, true, true],
    ['on an earlier message', false, false, false, false, true]
  ])('choices %s are disabled: %s', (_, busy, sending, intent, lastMessage, disabled) => {
    expect(choicesDisabled({ busy, sending, intent, lastMessage })).toBe(disabled);
  });

  it.each<[string[], boolean]>([
    [['Monday', 'Tuesday'], false],
    [['Monday', 'Male Indian'], true],
    [['SLOW'], true],
    [['1'], true],
    [['1.0'], false]
  ])('%j comes with the voice test controls: %s', (choices, shown) => {
    expect(isVoiceQuestion(choices)).toBe(shown);
  });
});

describe('what a preview asks for', () => {
  it.each<
    [
      string,
      { voice: string; speed?: string },
      { sentence: string; speed: '0.9' | '1' | '1.1' },
      string | undefined,
      object
    ]
  >([
    [
      'its own speed and the test sentence',
      { voice: 'Male Irish', speed: '1.1' },
      { sentence: 'Hello there', speed: '0.9' },
      'Sample',
      { voice: 'Male Irish', speed: '1.1', text: 'Hello there' }
    ],
    [
      'the test speed without its own',
      { voice: 'Female British' },
      { sentence: '', speed: '0.9' },
      'Sample',
      { voice: 'Female British', speed: '0.9', text: 'Sample' }
    ],
    [
      'the question sample for a blank sentence',
      { voice: 'Female British' },
      { sentence: '   ', speed: '1' },
      'Sample',
      { voice: 'Female British', speed: '1', text: 'Sample' }
    ],
    [
      'no text without either',
      { voice: 'Female British' },
      { sentence: '', speed: '1' },
      undefined,
      { voice: 'Female British', speed: '1', text: '' }
    ]
  ])('uses %s', (_, params, settings, previewText, expected) => {
    expect(voicePreview(params, settings, previewText)).toEqual(expected);
  });
});

describe('the reply specification', () => {
  it.each([true, false])('hands the text to the Markdown renderer with streaming %s', (streaming) => {
    const { container } = render(UiSpecView, {
      props: { spec: replySpec('**Done.**\nSee you.', streaming), markdown: MarkdownProbe }
    });
    const drawn = container.querySelectorAll('output');
    expect([...drawn].map((output) => [output.textContent, output.dataset.streaming])).toEqual([
      ['**Done.**\nSee you.', String(streaming)]
    ]);
    cleanup();
  });
});
