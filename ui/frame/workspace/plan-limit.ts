// The plan-limit dialog's reading of the plan-limit event: anything in the workspace (and the
// repository, on a plan-limit refusal) raises it with the limited feature.

export const UNNAMED_FEATURE = 'this feature';

/** The feature an event names, "this feature" when it names none. */
export function limitedFeature(event: Event): string {
  const detail = (event as CustomEvent<unknown>).detail;
  const feature =
    typeof detail === 'object' && detail !== null ? (detail as Record<string, unknown>).feature : undefined;
  return typeof feature === 'string' && feature.trim() !== '' ? feature : UNNAMED_FEATURE;
}

export function limitMessage(feature: string): string {
  return `Your Free plan does not include ${feature}. Free includes one agent and preset voices. Paid plan changes are not available yet.`;
}
