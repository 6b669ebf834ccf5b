import { describe, expect, it } from 'vitest';
import { readRecurringDocument, RECURRING_LIMIT } from './recurring-task';

const entry = (extra: Record<string, unknown> = {}) => ({
  id: 'r1',
  agentId: 'a1',
  title: 'Stock',
  instructions: 'Call the supplier',
  schedule: 'Mondays',
  ...extra
});

describe('the recurring document', () => {
  it.each([
    ['an empty list', [], true],
    ['a valid entry keeping members it does not know', [entry({ note: 'kept' })], true],
    ['not a list', { tasks: [] }, false],
    ['a duplicate id', [entry(), entry()], false],
    ['an id with a space', [entry({ id: 'r 1' })], false],
    ['an agent id of 101 characters', [entry({ agentId: 'a'.repeat(101) })], false],
    ['a blank title', [entry({ title: '   ' })], false],
    ['a title of 200 UTF-16 units', [entry({ title: '😀'.repeat(100) })], true],
    ['a title of 202 UTF-16 units', [entry({ title: '😀'.repeat(101) })], false],
    ['instructions over 10 000 characters', [entry({ instructions: 'x'.repeat(10_001) })], false],
    ['a schedule that is not text', [entry({ schedule: 5 })], false],
    ['an entry that is not an object', ['r1'], false]
  ])('%s', (_name, value, readable) => {
    expect(readRecurringDocument(value) !== null).toBe(readable);
  });

  it('refuses more than the limit of entries', () => {
    const many = Array.from({ length: RECURRING_LIMIT + 1 }, (_, index) => entry({ id: `r${index}` }));
    expect(readRecurringDocument(many.slice(0, RECURRING_LIMIT))).toHaveLength(RECURRING_LIMIT);
    expect(readRecurringDocument(many)).toBeNull();
  });
});
