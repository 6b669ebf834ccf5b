import { describe, expect, it } from 'vitest';
import {
  NO_ACTION_URL,
  carrierLine,
  enabledControls,
  isPending,
  prepareLabel,
  referenceLine,
  requirementBadge,
  documentChoices,
  requirementChoices,
  requirementHelp,
  sendAsChoices,
  textualRequirements,
  type ReviewControls
} from './carrier-review-rules';
import type { CarrierReviewState, Requirement } from './porting-rules';

const requirement = (patch: Partial<Requirement>): Requirement => ({
  id: 'r',
  name: 'Requirement',
  description: 'What the carrier needs.',
  acceptableValues: [],
  fieldType: 'textual',
  status: '',
  hasValue: false,
  ...patch
});

const state = (patch: Partial<CarrierReviewState> = {}): CarrierReviewState => ({
  sync: 'ready',
  prepared: true,
  requirements: [],
  actions: [],
  ...patch
});

const controls = (patch: Partial<ReviewControls> = {}): ReviewControls => ({
  busy: false,
  provider: state(),
  documentId: 'd1',
  requirementId: 'r1',
  source: 'text',
  value: 'business',
  attested: true,
  ...patch
});

describe('pending and the controls', () => {
  it.each([
    ['busy', true],
    ['creating', true],
    ['uncertain', true],
    ['ready', false],
    ['action-required', false],
    ['', false]
  ])('sync %s pending: %s', (sync, pending) => {
    expect(isPending({ sync })).toBe(pending);
  });

  it('everything is open when ready, attested and chosen', () => {
    expect(enabledControls(controls())).toEqual({
      prepare: true,
      refresh: true,
      downloads: true,
      sendDocument: true,
      sendRequirement: true,
      submit: true,
      cancel: true
    });
  });

  it('while uncertain only progress and downloads stay available, even when attested', () => {
    expect(enabledControls(controls({ provider: state({ sync: 'uncertain' }) }))).toEqual({
      prepare: false,
      refresh: true,
      downloads: true,
      sendDocument: false,
      sendRequirement: false,
      submit: false,
      cancel: false
    });
  });

  it.each<[string, Partial<ReviewControls>, keyof ReturnType<typeof enabledControls>]>([
    ['unattested', { attested: false }, 'submit'],
    ['sync not ready', { provider: state({ sync: 'action-required' }) }, 'submit'],
    ['no document chosen', { documentId: '' }, 'sendDocument'],
    ['no requirement chosen', { requirementId: '' }, 'sendRequirement'],
    ['typed value empty', { value: '' }, 'sendRequirement']
  ])('%s closes %s', (_name, patch, control) => {
    expect(enabledControls(controls(patch))[control]).toBe(false);
  });

  it('a saved passcode needs no typed value; busy closes everything', () => {
    expect(enabledControls(controls({ source: 'pin', value: '' })).sendRequirement).toBe(true);
    expect(Object.values(enabledControls(controls({ busy: true })))).toEqual(Array(7).fill(false));
  });
});

describe('lines and badges', () => {
  it('the carrier line follows status and date', () => {
    expect(carrierLine(state())).toBe('');
    expect(carrierLine(state({ status: 'in-process' }))).toBe('Carrier: in process');
    expect(carrierLine(state({ status: 'foc-date-confirmed', scheduledAt: '2025-06-16 15:07 UTC' }))).toBe(
      'Carrier: foc date confirmed · 2025-06-16 15:07 UTC'
    );
    expect(referenceLine(state())).toBe('');
    expect(referenceLine(state({ supportReference: 'LOCAL-1A2B' }))).toBe('Reference: LOCAL-1A2B');
  });

  it.each([
    [{ status: 'in-review' }, 'in review'],
    [{ status: '', hasValue: false }, 'Missing'],
    [{ status: '', hasValue: true }, 'Provided'],
    [{ status: 'approved', hasValue: false }, 'approved']
  ])('badge %#', (patch, badge) => {
    expect(requirementBadge(requirement(patch))).toBe(badge);
  });

  it('help joins the description and the accepted values', () => {
    expect(requirementHelp(requirement({}))).toBe('What the carrier needs.');
    expect(requirementHelp(requirement({ acceptableValues: ['business', 'residential'] }))).toBe(
      'What the carrier needs. Accepted: business, residential'
    );
  });

  it('prepare reads "Update draft" once prepared', () => {
    expect(prepareLabel(false)).toBe('Prepare carrier draft');
    expect(prepareLabel(true)).toBe('Update draft');
  });

  it('an action without a page has its fixed line', () => {
    expect(NO_ACTION_URL).toBe('Carrier or assisted review required.');
  });
});

describe('choices', () => {
  const requirements = [
    requirement({ id: 'req-csr', name: 'Customer service record', fieldType: 'document' }),
    requirement({ id: 'req-pin', name: 'Transfer PIN', fieldType: 'textual' })
  ];

  it('"Send as" offers the fixed purposes, then document requirements', () => {
    expect(sendAsChoices([])).toEqual([
      { value: 'loa', label: 'Signed authorization' },
      { value: 'bill', label: 'Recent bill' }
    ]);
    expect(sendAsChoices(requirements).map((c) => c.value)).toEqual(['loa', 'bill', 'req-csr']);
  });

  it('a label already listed gets its count, so each entry stays distinct', () => {
    const bill = requirement({ id: 'req-bill', name: 'Recent bill', fieldType: 'document' });
    expect(sendAsChoices([bill]).slice(1)).toEqual([
      { value: 'bill', label: 'Recent bill' },
      { value: 'req-bill', label: 'Recent bill (2)' }
    ]);
  });

  it('documents are listed by name after the empty choice', () => {
    expect(
      documentChoices([
        { id: 'd1', name: 'bill.pdf', url: '' },
        { id: 'd2', name: 'bill.pdf', url: '' }
      ])
    ).toEqual([
      { value: '', label: 'Choose document' },
      { value: 'd1', label: 'bill.pdf' },
      { value: 'd2', label: 'bill.pdf (2)' }
    ]);
  });

  it('only textual requirements can be fulfilled with a value', () => {
    expect(textualRequirements(requirements).map((r) => r.id)).toEqual(['req-pin']);
    expect(textualRequirements([requirements[0]!])).toEqual([]);
    expect(requirementChoices(requirements)).toEqual([
      { value: '', label: 'Choose requirement' },
      { value: 'req-pin', label: 'Transfer PIN' }
    ]);
  });
});
