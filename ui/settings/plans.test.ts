import { describe, expect, it } from 'vitest';
import { cardBadge, cardPrice, currentOffer, PLAN_CATALOGUE, summaryCaption, usageFigures } from './plans';

describe('plans', () => {
  it('falls back to Free for a plan it does not know', () => {
    expect(currentOffer('Gold').name).toBe('Free');
    expect(currentOffer('Plus').name).toBe('Plus');
  });

  it.each([
    ['Free', false, { price: '£0', suffix: ' forever', note: 'No card needed' }],
    ['Free', true, { price: '£0', suffix: ' forever', note: 'No card needed' }],
    ['Plus', false, { price: '£39', suffix: ' / month', note: 'Billed monthly' }],
    ['Plus', true, { price: '£390', suffix: ' / year', note: '2 months free · billed annually' }]
  ] as const)('prices %s (yearly %s)', (name, yearly, price) => {
    expect(cardPrice(currentOffer(name), yearly)).toEqual(price);
  });

  it('captions the summary and badges the cards', () => {
    expect(summaryCaption(currentOffer('Free'))).toBe('Free forever · No card needed · 2½ hours in your first 30 days');
    expect(summaryCaption(currentOffer('Business'))).toBe('£99 / month · 40 pooled hours every month');
    expect(PLAN_CATALOGUE.map((offer) => cardBadge(offer, currentOffer('Personal')))).toEqual([
      '',
      'Current plan',
      'Recommended',
      ''
    ]);
    expect(cardBadge(currentOffer('Plus'), currentOffer('Plus'))).toBe('Current plan');
  });
});

describe('usage', () => {
  it('defaults to 150 included minutes and lets the remaining minutes go negative', () => {
    expect(usageFigures(null)).toEqual({ included: 150, used: 0, remaining: 150, period: '' });
    expect(usageFigures({ includedMinutes: 150, usedMinutes: 160 }).remaining).toBe(-10);
  });
});
