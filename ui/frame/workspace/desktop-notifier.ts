// The workspace's desktop notifications: a reply to a message the user sent and an urgent live
// call, each raised once and only while the window is not focused (see ../notify.ts), and
// activation, which brings the user to the conversation or the call.

import type { UnlistenFn } from '#shell/bridge.ts';
import {
  onNotificationActivated,
  showNotification,
  withdrawNotification,
  type DesktopNotification
} from '#shell/notifications.ts';
import { isAppTarget, notificationFor, shouldNotify, type NotifyEvent } from '../notify';
import type { UrgentAlert } from './workspace-view.svelte';

export interface NotifierAgent {
  name: string;
  notifications?: boolean;
}

export interface NotifierOptions {
  /** `notifications` of the settings document, undefined when it cannot be read. */
  accountNotifications: () => boolean | undefined;
  agent: (agentId: string) => NotifierAgent | undefined;
  /** Client-side navigation to an in-app path. */
  navigate: (target: string) => void;
  windowFocused?: () => boolean;
  show?: (notification: DesktopNotification, onactivate: (target: string) => void) => Promise<boolean>;
  listen?: (handler: (target: string) => void) => Promise<UnlistenFn>;
  withdraw?: (id: string) => Promise<void>;
}

export class DesktopNotifier {
  readonly #options: NotifierOptions;
  /** Urgent alerts already seen, so that one still live at the next check raises nothing more. */
  readonly #seenCalls = new Set<string>();
  /** Notification ids of urgent calls still shown on the desktop, by call id. */
  readonly #shownCalls = new Map<string, string>();
  #stop: Promise<UnlistenFn | null> | null = null;

  constructor(options: NotifierOptions) {
    this.#options = options;
  }

  /** Starts following activations of the shell's notifications. */
  start(): void {
    if (this.#stop) return;
    this.#stop = (this.#options.listen ?? onNotificationActivated)((target) => this.#activate(target)).catch(
      () => null
    );
  }

  destroy(): void {
    const stop = this.#stop;
    this.#stop = null;
    void stop?.then((unlisten) => unlisten?.());
  }

  /** A message the user sent was answered: "{agent name} replied" with the reply's first line. */
  notifyReply(agentId: string, requestId: string, output: string): Promise<boolean> {
    const agent = this.#options.agent(agentId);
    if (!agent) return Promise.resolve(false);
    return this.#raise({ kind: 'reply', agentId, agentName: agent.name, requestId, output }, agent);
  }

  /**
   * An urgent live call, as the urgent-alert check found it. Call it for every alert of every
   * check: an alert raises at most one notification, at the check that first lists it, and only
   * when the window is not focused and both the account's and the alert's agent's notifications
   * are on. Activating it opens `/app/calls?call={id}`.
   */
  notifyUrgentCall(alert: UrgentAlert): Promise<boolean> {
    if (this.#seenCalls.has(alert.id)) return Promise.resolve(false);
    this.#seenCalls.add(alert.id);
    const agent = this.#options.agent(alert.agentId);
    if (!agent) return Promise.resolve(false);
    const { id: callId, agentId, contactName, externalNumber, alertReason } = alert;
    const event: NotifyEvent = { kind: 'urgent-call', callId, agentId, contactName, externalNumber, alertReason };
    return this.#raise(event, agent).then((shown) => {
      if (shown) this.#shownCalls.set(callId, notificationFor(event).id);
      return shown;
    });
  }

  /**
   * One urgent-alert check's list: each alert goes through `notifyUrgentCall`, and the
   * notification of a call no longer listed (it ended or is no longer urgent) is withdrawn.
   */
  urgentCallsChecked(alerts: readonly UrgentAlert[]): void {
    const live = new Set(alerts.map(({ id }) => id));
    for (const [callId, id] of this.#shownCalls) {
      if (live.has(callId)) continue;
      this.#shownCalls.delete(callId);
      void (this.#options.withdraw ?? withdrawNotification)(id);
    }
    for (const alert of alerts) void this.notifyUrgentCall(alert);
  }

  #raise(event: NotifyEvent, agent: NotifierAgent): Promise<boolean> {
    const context = {
      windowFocused: (this.#options.windowFocused ?? (() => document.hasFocus()))(),
      accountNotifications: this.#options.accountNotifications(),
      agentNotifications: agent.notifications
    };
    if (!shouldNotify(context, event)) return Promise.resolve(false);
    return (this.#options.show ?? showNotification)(notificationFor(event), (target) => this.#activate(target));
  }

  #activate(target: string): void {
    if (isAppTarget(target)) this.#options.navigate(target);
  }
}
