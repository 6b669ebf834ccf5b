import { describe, expect, it } from 'vitest';
import { INSTRUCTIONS_MAX } from './agent-record';
import {
  AGENT_TEMPLATES,
  appendToInstructions,
  INSTRUCTIONS_TOO_LONG,
  matchingTemplates,
  MESSAGE_ADDED,
  templateChoice
} from './templates';

describe('the library search', () => {
  it.each([
    ['sales', ['Lead qualifier']],
    ['customer care', ['Receptionist', 'Follow-up assistant']],
    ['  CUSTOMER Care ', ['Receptionist', 'Follow-up assistant']],
    ['appointments', ['Appointment scheduler']],
    ['reschedule', ['Appointment scheduler']],
    ['', AGENT_TEMPLATES.map(({ name }) => name)],
    ['plumbing', []]
  ])('%j lists %j', (search, names) => {
    expect(matchingTemplates(search).map(({ name }) => name)).toEqual(names);
  });
});

describe('appending a message to the instructions', () => {
  const base = (length: number) => 'a'.repeat(length);

  it.each([
    ['fits exactly at the limit', INSTRUCTIONS_MAX - 12, 'ten chars!', true],
    ['is one character past the limit with the blank line', INSTRUCTIONS_MAX - 11, 'ten chars!', false],
    ['counts the trimmed message', INSTRUCTIONS_MAX - 12, '   ten chars!   ', true],
    ['counts an emoji as two characters, as the text field does', INSTRUCTIONS_MAX - 4, '😀', true],
    ['refuses an emoji one character past the limit', INSTRUCTIONS_MAX - 3, '😀', false],
    ['refuses eight messages of 1,000 emoji', 0, '😀'.repeat(8000), false]
  ])('%s', (_, length, message, added) => {
    const result = appendToInstructions(base(length), message);
    expect(result.added).toBe(added);
    expect(result.note).toBe(added ? MESSAGE_ADDED : INSTRUCTIONS_TOO_LONG);
    expect(result.instructions).toBe(added ? `${base(length)}\n\n${message.trim()}` : base(length));
  });

  it('ignores a blank message without a note', () => {
    expect(appendToInstructions('Greet callers.', '  \n ')).toEqual({
      instructions: 'Greet callers.',
      note: '',
      added: false
    });
  });

  it('makes the agent from the template with the edited instructions', () => {
    const template = AGENT_TEMPLATES.find(({ id }) => id === 'scheduler')!;
    expect(templateChoice(template, 'Edited.')).toEqual({
      name: 'Appointment scheduler',
      seed: {
        instructions: 'Edited.',
        voice: 'Male Australian',
        color: 'var(--color-logo-gold)',
        shape: 'square',
        language: 'Auto-detect'
      }
    });
  });
});
