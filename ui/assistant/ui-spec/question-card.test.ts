import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import QuestionCard from './QuestionCard.svelte';
import type { AgentQuestion } from './question-spec';
import { initialVoiceTest, type VoiceTestSettings } from './voice-test';

afterEach(cleanup);

function mount(
  question: AgentQuestion,
  { agentVoice = 'Male Irish', disabled = false, voiceTest = initialVoiceTest(), taken = null as string | null } = {}
) {
  const previewVoice = vi.fn();
  const onchoose = vi.fn();
  render(QuestionCard, { props: { question, agentVoice, disabled, taken, voiceTest, previewVoice, onchoose } });
  return { previewVoice, onchoose };
}

const replyButtons = () =>
  within(screen.getByRole('group', { name: 'Suggested replies' }))
    .getAllByRole('button')
    .map((button) => button.textContent);
const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

describe('answering a question', () => {
  it('draws the prompt, the choices in the "Chat choices" card and the hint', () => {
    mount({ question: 'Which day suits you?', choices: ['Monday', 'Tuesday'] });
    const card = screen.getByRole('region', { name: 'Chat choices' });
    expect(card.querySelector('strong')?.textContent).toBe('Which day suits you?');
    expect(replyButtons()).toEqual(['Monday', 'Tuesday']);
    expect(card.textContent).toContain('Or reply in your own words in the chat below.');
    expect(screen.queryByLabelText('Voice test sentence')).toBeNull();
  });

  it.each<[string, boolean, string[]]>([
    ['an enabled choice sends exactly its text', false, ['Female British ']],
    ['a disabled choice does nothing', true, []]
  ])('%s', async (_, disabled, sent) => {
    const { onchoose } = mount({ question: 'Which?', choices: ['Female British '] }, { disabled });
    await press('Female British');
    expect(onchoose.mock.calls.map(([answer]) => answer)).toEqual(sent);
  });

  it('previews each voice preset before its choice, without answering', async () => {
    const { previewVoice, onchoose } = mount({
      question: 'Which voice?',
      choices: ['Female British', 'Male Irish'],
      previewText: 'Hello from Quorbell'
    });
    expect(replyButtons()).toEqual(['Listen: Female British', 'Female British', 'Listen: Male Irish', 'Male Irish']);
    await press('Listen: Male Irish');
    expect(previewVoice).toHaveBeenCalledExactlyOnceWith({
      voice: 'Male Irish',
      speed: '1',
      text: 'Hello from Quorbell'
    });
    expect(onchoose).not.toHaveBeenCalled();
  });

  it('previews a speed choice in the agent voice at that speed, whatever the test speed', async () => {
    const { previewVoice } = mount(
      { question: 'How fast?', choices: ['fast'] },
      { voiceTest: { sentence: '', speed: '0.9' } }
    );
    await press('Listen: Fast');
    expect(previewVoice).toHaveBeenCalledExactlyOnceWith({ voice: 'Male Irish', speed: '1.1', text: '' });
  });
});

describe('the voice test controls', () => {
  const voiceQuestion = (previewText?: string): AgentQuestion => ({
    question: 'Which voice?',
    choices: ['Female British'],
    previewText
  });

  it.each<[string | undefined, string]>([
    ['Hello from Quorbell', 'Hello from Quorbell'],
    [undefined, 'Type a sentence to test (optional)']
  ])(
    'show the sentence field (placeholder %j), the speed, the custom voice button and the note',
    (previewText, placeholder) => {
      mount(voiceQuestion(previewText));
      const field = screen.getByLabelText<HTMLInputElement>('Voice test sentence');
      expect([field.placeholder, field.maxLength]).toEqual([placeholder, 300]);
      const speed = screen.getByRole('radiogroup', { name: 'Preview speaking speed' });
      expect([...speed.querySelectorAll('[aria-checked="true"]')].map((radio) => radio.textContent)).toEqual([
        'Normal'
      ]);
      expect(speed.textContent).toBe('SlowNormalFast');
      expect(screen.getByText('Listen before choosing. Preview speed does not change your agent.')).toBeTruthy();
    }
  );

  it('raise the plan-limit event for a custom voice', async () => {
    const features: unknown[] = [];
    const listener = (event: Event) => features.push((event as CustomEvent).detail);
    window.addEventListener('quorbell-plan-limit', listener);
    mount(voiceQuestion());
    await press('Upload your own voice · Paid');
    window.removeEventListener('quorbell-plan-limit', listener);
    expect(features).toEqual([{ feature: 'Custom voice' }]);
  });

  it('give previews their sentence and speed, shared by every question of the conversation', async () => {
    const voiceTest: VoiceTestSettings = initialVoiceTest();
    const first = mount(voiceQuestion('Sample one'), { voiceTest });
    const second = mount({ question: 'Another?', choices: ['Male Irish'] }, { voiceTest });
    const [field] = screen.getAllByLabelText('Voice test sentence');
    await fireEvent.input(field, { target: { value: 'Testing one two' } });
    await fireEvent.click(screen.getAllByRole('radio', { name: 'Fast' })[0]);
    await press('Listen: Male Irish');
    expect(second.previewVoice).toHaveBeenCalledExactlyOnceWith({
      voice: 'Male Irish',
      speed: '1.1',
      text: 'Testing one two'
    });
    expect(first.previewVoice).not.toHaveBeenCalled();
  });
});

describe('the layout of the choices', () => {
  it('joins each preview to the choice it previews, and leaves a choice without one on its own', () => {
    mount({ question: 'Which?', choices: ['Female British', 'Fast', 'Something else'] }, { agentVoice: '' });
    const group = screen.getByRole('group', { name: 'Suggested replies' });
    const units = [...group.children].map((unit) =>
      (unit instanceof HTMLButtonElement ? [unit] : [...unit.querySelectorAll('button')]).map(
        (button) => button.textContent
      )
    );
    expect(units).toEqual([['Listen: Female British', 'Female British'], ['Fast'], ['Something else']]);
  });

  it.each<[string, string | null, string[]]>([
    ['marks the choice taken, and only it', 'Male Irish', ['Male Irish']],
    ["marks nothing for a reply in the user's own words", null, []]
  ])('%s', (_, taken, marked) => {
    mount({ question: 'Which?', choices: ['Female British', 'Male Irish'] }, { disabled: true, taken });
    const current = screen.getAllByRole('button').filter((button) => button.getAttribute('aria-current') === 'true');
    expect(current.map((button) => button.textContent)).toEqual(marked);
  });
});
