import { describe, expect, it } from 'vitest';
import {
  NO_REASON,
  defaultPortingForm,
  documentTooLarge,
  joinAssociatedNumbers,
  portabilityLine,
  portingSaveBody,
  portingSecrets,
  readPortingOrder,
  spaced,
  splitAssociatedNumbers
} from './porting-rules';

describe('associated numbers', () => {
  it.each([
    ['one per line', '+442079460124\n+442079460125', ['+442079460124', '+442079460125']],
    ['comma and space', '+442079460124, +442079460125', ['+442079460124', '+442079460125']],
    [
      'space and comma mixed',
      '+12025550101 +12025550102,+12025550103',
      ['+12025550101', '+12025550102', '+12025550103']
    ],
    ['blank lines and trailing commas', '\n\n+12025550101,,\n  \n', ['+12025550101']],
    ['only commas and spaces', ' , ,, \n ', []],
    ['empty', '', []]
  ])('%s', (_name, text, numbers) => {
    expect(splitAssociatedNumbers(text)).toEqual(numbers);
  });

  it('are edited one per line and split back to the same list', () => {
    const list = ['+442079460124', '+442079460125'];
    expect(joinAssociatedNumbers(list)).toBe('+442079460124\n+442079460125');
    expect(splitAssociatedNumbers(joinAssociatedNumbers(list))).toEqual(list);
  });
});

describe('passcodes sent with a save', () => {
  it.each([
    ['both empty: none sent, the saved ones stay', '', '', undefined],
    ['only a PAC: both sent, the PIN empty', '', 'PAC123', { pin: '', pac: 'PAC123' }],
    ['only a PIN', '4821', '', { pin: '4821', pac: '' }],
    ['both, as typed', ' 4821 ', 'PAC123', { pin: ' 4821 ', pac: 'PAC123' }]
  ])('%s', (_name, pin, pac, expected) => {
    expect(portingSecrets(pin, pac)).toEqual(expected);
    const body = portingSaveBody('o1', 3, defaultPortingForm(), '', pin, pac);
    expect('secrets' in body).toBe(expected !== undefined);
    expect(body.secrets).toEqual(expected);
  });

  it('the save body carries the id, version and the split numbers', () => {
    const form = { ...defaultPortingForm(), holderName: 'Ada', associatedNumbers: ['stale'] };
    const body = portingSaveBody(null, 0, form, '+1 , +2', '', '');
    expect(body).toEqual({ id: null, version: 0, form: { ...form, associatedNumbers: ['+1', '+2'] } });
    expect(form.associatedNumbers).toEqual(['stale']);
  });
});

describe('lines of the card', () => {
  it.each([
    [{ eligible: true, country: 'GB', lineType: 'geographic', reason: '' }, 'Portability confirmed · GB / geographic'],
    [
      { eligible: false, country: 'US', lineType: 'toll-free', reason: 'Toll-free is separate.' },
      'Carrier review needed. Toll-free is separate.'
    ],
    [{ eligible: false, country: 'US', lineType: '', reason: '' }, `Carrier review needed. ${NO_REASON}`]
  ])('portability %#', (result, line) => {
    expect(portabilityLine(result)).toBe(line);
  });

  it('statuses show hyphens as spaces', () => {
    expect(spaced('cancel-requested')).toBe('cancel requested');
    expect(spaced('foc-date-confirmed')).toBe('foc date confirmed');
    expect(spaced('draft')).toBe('draft');
  });

  it('a document of exactly 10 MiB is sent, one byte more is not', () => {
    expect(documentTooLarge(10 * 1024 * 1024)).toBe(false);
    expect(documentTooLarge(10 * 1024 * 1024 + 1)).toBe(true);
  });
});

describe('reading the order', () => {
  it('a new order has no id, version 0 and the default form', () => {
    expect(
      readPortingOrder({ id: null, version: 0, status: 'draft', form: {}, documents: [], secretsSaved: false })
    ).toEqual({
      id: null,
      version: 0,
      status: 'draft',
      form: defaultPortingForm(),
      documents: [],
      secretsSaved: false,
      provider: null
    });
    expect(readPortingOrder('nope')).toBeNull();
  });

  it('keeps well-typed members and drops the rest', () => {
    const order = readPortingOrder({
      id: 'o1',
      version: 4,
      status: 'carrier-review',
      form: { holderName: 'Ada', lineType: 'pbx', partialPort: 'yes', associatedNumbers: ['+1', 2] },
      documents: [{ id: 'd1', name: 'bill.pdf', url: '/x' }, { name: 'no id' }],
      secretsSaved: true,
      provider: {
        sync: 'ready',
        prepared: true,
        status: 'draft',
        notice: '',
        requirements: [{ id: 'r1', name: 'PIN', fieldType: 'textual', hasValue: 'yes' }],
        actions: [{ id: 'a1', type: 'Confirm', status: 'pending', url: '' }]
      }
    });
    expect(order?.form.holderName).toBe('Ada');
    expect(order?.form.lineType).toBe('single');
    expect(order?.form.partialPort).toBe(false);
    expect(order?.form.associatedNumbers).toEqual(['+1']);
    expect(order?.documents).toEqual([{ id: 'd1', name: 'bill.pdf', url: '/x' }]);
    expect(order?.provider?.notice).toBeUndefined();
    expect(order?.provider?.requirements[0]).toEqual({
      id: 'r1',
      name: 'PIN',
      description: '',
      acceptableValues: [],
      fieldType: 'textual',
      status: '',
      hasValue: false
    });
    expect(order?.provider?.actions[0]).toEqual({ id: 'a1', type: 'Confirm', status: 'pending' });
  });
});
