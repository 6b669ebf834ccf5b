// The window event that asks the workspace to show its plan-limit dialog. The repository raises it
// when the service refuses a write with "PLAN_LIMIT_EXCEEDED"; features the plan does not include
// raise it too.

export const PLAN_LIMIT_EVENT = 'quorbell-plan-limit';

export interface PlanLimitDetail {
  /** The limited feature, as the service or the feature names it. */
  feature: string;
}

export function raisePlanLimit(feature: string, target: EventTarget = window): void {
  target.dispatchEvent(new CustomEvent<PlanLimitDetail>(PLAN_LIMIT_EVENT, { detail: { feature } }));
}
