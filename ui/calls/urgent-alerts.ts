// The urgent-call feed the workspace polls: live calls that need the subscriber, checked every
// 5 s and whenever the window is shown again, never while hidden and never overlapping.

import type { RequestFn } from '#service/request.ts';
import { readUrgentAlerts, URGENT_ALERTS_PATH, type UrgentCallAlert } from './call-record';

export const URGENT_POLL_MS = 5000;

export interface AlertingAgent {
  notifications: boolean;
  phone?: { businessNumber?: string };
}

/**
 * Whether anything can raise an alert: notifications are on in the settings and some agent with
 * notifications on has a business number.
 */
export function alertsPossible(settingsNotifications: boolean | undefined, agents: readonly AlertingAgent[]): boolean {
  if (settingsNotifications === false) return false;
  return agents.some((agent) => agent.notifications && (agent.phone?.businessNumber ?? '') !== '');
}

export interface UrgentAlertOptions {
  request: RequestFn;
  /** The settings document's `notifications` and the agents, read at every check. */
  settingsNotifications: () => boolean | undefined;
  agents: () => readonly AlertingAgent[];
  publish: (alerts: UrgentCallAlert[]) => void;
  document?: Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'>;
}

/** Starts polling; the returned function stops it, and an answer arriving later is dropped. */
export function pollUrgentAlerts(options: UrgentAlertOptions): () => void {
  const doc = options.document ?? document;
  let busy = false;
  let stopped = false;

  async function check(): Promise<void> {
    if (busy || stopped || doc.visibilityState !== 'visible') return;
    if (!alertsPossible(options.settingsNotifications(), options.agents())) {
      options.publish([]);
      return;
    }
    busy = true;
    try {
      const response = await options.request(URGENT_ALERTS_PATH);
      if (!response.ok) return;
      const alerts = readUrgentAlerts(await response.json());
      if (alerts !== null && !stopped) options.publish(alerts);
    } catch {
      // The previous alerts stay.
    } finally {
      busy = false;
    }
  }

  const onVisibility = () => void check();
  doc.addEventListener('visibilitychange', onVisibility);
  const timer = setInterval(() => void check(), URGENT_POLL_MS);
  void check();
  return () => {
    stopped = true;
    clearInterval(timer);
    doc.removeEventListener('visibilitychange', onVisibility);
  };
}
