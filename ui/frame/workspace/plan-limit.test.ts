import { describe, expect, it } from 'vitest';
import { PLAN_LIMIT_EVENT, raisePlanLimit } from '#repository/plan-limit.ts';
import { limitedFeature, limitMessage } from './plan-limit';

describe('the plan-limit event', () => {
  it.each<[string, unknown, string]>([
    ['names the feature it carries', { feature: 'additional agents' }, 'additional agents'],
    ['falls back without a feature', {}, 'this feature'],
    ['falls back on a blank feature', { feature: '  ' }, 'this feature'],
    ['falls back on a feature that is not text', { feature: 3 }, 'this feature'],
    ['falls back without a detail', null, 'this feature']
  ])('%s', (_, detail, feature) => {
    expect(limitedFeature(new CustomEvent(PLAN_LIMIT_EVENT, { detail }))).toBe(feature);
  });

  it('reads the event the repository raises on the window', () => {
    const seen: string[] = [];
    const listener = (event: Event) => seen.push(limitedFeature(event));
    window.addEventListener('quorbell-plan-limit', listener);
    raisePlanLimit('Custom voice');
    window.removeEventListener('quorbell-plan-limit', listener);
    expect(seen).toEqual(['Custom voice']);
  });

  it('reads as one paragraph naming the feature', () => {
    expect(limitMessage('Custom voice')).toBe(
      'Your Free plan does not include Custom voice. Free includes one agent and preset voices. Paid plan changes are not available yet.'
    );
  });
});
