import { describe, expect, it } from 'vitest';
import {
  attachmentProblem,
  BAD_FILE_SIZE,
  isAcceptedName,
  MAX_FILE_BYTES,
  MAX_TOTAL_BYTES,
  TOO_LARGE_TOTAL,
  TOO_MANY_FILES
} from './attachments';
import type { ChatIntent } from './conversation.svelte';
import { intentPresentation } from './intent';

const sized = (...sizes: number[]) => sizes.map((size) => ({ size }));

describe('attachment limits, checked in order', () => {
  it.each([
    ['eight files within the limits', sized(1, 1, 1, 1, 1), sized(1, 1, 1), null],
    ['nine files, even when one is also empty', sized(0, 1, 1, 1, 1), sized(1, 1, 1, 1), TOO_MANY_FILES],
    ['an empty pending file', sized(0), [], BAD_FILE_SIZE],
    ['a pending file over 10 MiB, before the total', sized(MAX_FILE_BYTES + 1, MAX_FILE_BYTES), [], BAD_FILE_SIZE],
    ['a large mentioned file is only counted in the total', [], sized(MAX_FILE_BYTES * 2), null],
    [
      'pending and mentioned over 20 MiB together',
      sized(MAX_FILE_BYTES),
      sized(MAX_TOTAL_BYTES - MAX_FILE_BYTES + 1),
      TOO_LARGE_TOTAL
    ]
  ])('%s', (_, pending, mentioned, problem) => {
    expect(attachmentProblem(pending, mentioned)).toBe(problem);
  });

  it.each([
    ['report.PDF', true],
    ['photo.final.webp', true],
    ['table.parquet', true],
    ['archive.zip', false],
    ['pdf', false],
    ['notes.txt.exe', false]
  ])('%s is accepted: %s', (name, accepted) => {
    expect(isAcceptedName(name)).toBe(accepted);
  });
});

describe('the intent chip and placeholder', () => {
  const intent = (value: Omit<ChatIntent, 'agentId'>): ChatIntent => ({ agentId: 'a1', ...value });
  it.each([
    [null, null, 'Hi, what do you need today?'],
    [
      intent({ intent: { type: 'knowledge', memoryId: 'm1' }, memoryTitle: 'Hours' }),
      'Edit knowledge · Hours',
      'What would you like to change about this knowledge?'
    ],
    [intent({ intent: { type: 'knowledge' } }), 'Edit knowledge', 'What knowledge should I add, edit, or delete?'],
    [
      intent({ intent: { type: 'recurring', taskId: 't1' }, taskName: 'Supplier check' }),
      'Edit task · Supplier check',
      'What would you like to change about this task?'
    ],
    [
      intent({ intent: { type: 'recurring' } }),
      'Add task',
      'What should I do? For example, call five plumbers for quotes.'
    ]
  ])('%j', (value, chip, placeholder) => {
    expect(intentPresentation(value)).toEqual({ chip, placeholder });
  });
});
