// The subscription plans as the Subscription page and the Billing tab show them (prices in
// pounds sterling), and the usage figures of the Usage tab and the Subscription page.

import type { Usage } from '#frame/bootstrap.ts';
import type { Plan } from '#repository/settings-document.ts';

export interface PlanOffer {
  name: Plan;
  monthly: number;
  yearly: number;
  description: string;
  hours: string;
  features: readonly string[];
}

export const PLAN_CATALOGUE: readonly PlanOffer[] = [
  {
    name: 'Free',
    monthly: 0,
    yearly: 0,
    description: 'Try the calls you keep putting off.',
    hours: '2½ hours in your first 30 days',
    features: ['Then 20 minutes every month', 'One agent · Natural AI voices', 'One call at a time']
  },
  {
    name: 'Personal',
    monthly: 24,
    yearly: 240,
    description: 'Personal admin, in your own voice.',
    hours: '6 call hours every month',
    features: ['3 agents · Your cloned voice', 'Calendar connection · £4 extra hours', 'One call at a time']
  },
  {
    name: 'Plus',
    monthly: 39,
    yearly: 390,
    description: 'For busy lives and sole proprietors.',
    hours: '15 call hours every month',
    features: ['Unlimited agents · Your voice', 'Connected apps and follow-ups', 'Three calls at once']
  },
  {
    name: 'Business',
    monthly: 99,
    yearly: 990,
    description: 'For teams that live on the phone.',
    hours: '40 pooled hours every month',
    features: ['Shared agents · Team permissions', 'Priority support · £4 extra hours', 'Ten calls at once']
  }
];

/** Rows of the comparison table: label, then the values for Free, Personal, Plus, Business. */
export const PLAN_COMPARISON: readonly (readonly [string, readonly [string, string, string, string]])[] = [
  ['Monthly', ['£0', '£24', '£39', '£99']],
  ['Annual billing', ['£0', '£240', '£390', '£990']],
  ['Included call time', ['20 min/month', '6 hours/month', '15 hours/month', '40 pooled hours/month']],
  ['Extra hours', ['Not included', '£4/hour', '£4/hour', '£4/hour']],
  ['Concurrent calls', ['1', '1', '3', '10']],
  ['Agents', ['1', '3', 'Unlimited', 'Unlimited, shared']],
  ['Your cloned voice', ['—', 'Included', 'Included', 'Included']],
  ['Connected accounts', ['—', 'Calendar', 'Calendar, email, and more', 'Calendar, email, and more']],
  ['Support', ['Help center', 'Email', 'Talk time', 'Priority']]
];

export const INCLUDED_ON_EVERY_PLAN: readonly string[] = [
  'Calls made and answered for you',
  'Phone menus and hold queues',
  'Live transcripts and summaries',
  'Listen, guide, or take over',
  'Task history and next steps',
  'Natural AI voices',
  'Spending limits and ask-first rules',
  'AI identity disclosure'
];

export const WHAT_THINGS_COST: readonly (readonly [string, string])[] = [
  ['Calls', 'Included plan hours'],
  ['Hold time', 'Half rate'],
  ['Reminders', '£4/hour on paid plans']
];

export function currentOffer(plan: string): PlanOffer {
  return PLAN_CATALOGUE.find((offer) => offer.name === plan) ?? PLAN_CATALOGUE[0];
}

/** The summary caption: "Free forever · No card needed" or "£24 / month", then the hours line. */
export function summaryCaption(offer: PlanOffer): string {
  const price = offer.monthly === 0 ? 'Free forever · No card needed' : `£${offer.monthly} / month`;
  return `${price} · ${offer.hours}`;
}

export interface CardPrice {
  price: string;
  suffix: string;
  note: string;
}

export function cardPrice(offer: PlanOffer, yearly: boolean): CardPrice {
  const free = offer.monthly === 0;
  return {
    price: `£${yearly ? offer.yearly : offer.monthly}`,
    suffix: free ? ' forever' : yearly ? ' / year' : ' / month',
    note: yearly && !free ? '2 months free · billed annually' : free ? 'No card needed' : 'Billed monthly'
  };
}

/** The badge of a plan card: "Current plan", else "Recommended" on Plus. */
export function cardBadge(offer: PlanOffer, current: PlanOffer): string {
  if (offer.name === current.name) return 'Current plan';
  return offer.name === 'Plus' ? 'Recommended' : '';
}

export interface UsageFigures {
  included: number;
  used: number;
  /** included − used; negative once the allowance is exceeded. */
  remaining: number;
  /** "{start} – {end}" in local dates, or "" without usage. */
  period: string;
}

function localDate(text: string | undefined): string {
  if (!text) return '';
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleDateString();
}

export function usageFigures(usage: Usage | null | undefined): UsageFigures {
  const included = typeof usage?.includedMinutes === 'number' ? usage.includedMinutes : 150;
  const used = typeof usage?.usedMinutes === 'number' ? usage.usedMinutes : 0;
  const period = usage ? `${localDate(usage.periodStart)} – ${localDate(usage.periodEnd)}` : '';
  return { included, used, remaining: included - used, period };
}
