// When the workspace raises a desktop notification, and what it says. Pure: the caller passes
// in whether the window has the focus and the two switches that govern notifications, the
// account's (`notifications` of the settings document, "Notify me when a reply or call is
// ready") and the agent's own.

import type { DesktopNotification } from '#shell/notifications.ts';
import { markdownPlainText } from '#assistant/render/plain-text.ts';

export interface NotifyContext {
  /** `document.hasFocus()`: with the window in front the user sees the change already. */
  windowFocused: boolean;
  /** `notifications` of the settings document; absent counts as on. */
  accountNotifications: boolean | undefined;
  /** The agent's `notifications` switch; absent counts as on. */
  agentNotifications: boolean | undefined;
}

export type NotifyEvent =
  | { kind: 'reply'; agentId: string; agentName: string; requestId: string; output: string }
  | {
      kind: 'urgent-call';
      callId: string;
      agentId: string;
      contactName?: string;
      externalNumber: string;
      alertReason?: string;
    };

/** Whether `event` raises a notification. */
export function shouldNotify(context: NotifyContext, _event: NotifyEvent): boolean {
  return !context.windowFocused && context.accountNotifications !== false && context.agentNotifications !== false;
}

export const TITLE_MAX = 120;
export const BODY_MAX = 400;

/** Cuts `text` to `max` characters (code points), ending it with an ellipsis when cut. */
export function clip(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length <= max
    ? text
    : `${chars
        .slice(0, max - 1)
        .join('')
        .trimEnd()}…`;
}

// Control characters have no place in a notification (the shell refuses them); tabs and other
// breaks become spaces.
function oneLine(text: string): string {
  return (
    text
      // eslint-disable-next-line no-control-regex -- control characters are what is removed
      .replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, ' ')
      .replace(/\s+/g, ' ')
      .trim()
  );
}

/** The first line of a reply as plain text: Markdown syntax and raw HTML left out. */
export function firstLine(markdown: string): string {
  for (const line of markdown.split(/\r?\n/)) {
    const text = oneLine(markdownPlainText(line));
    if (text !== '') return text;
  }
  return '';
}

/** The in-app path of an agent's conversation and of a call. */
export function conversationTarget(agentId: string): string {
  return `/app/assistants?agent=${encodeURIComponent(agentId)}`;
}

export function callTarget(callId: string): string {
  return `/app/calls?call=${encodeURIComponent(callId)}`;
}

/** The notification an event raises. Ids keep one notification per reply and per call. */
export function notificationFor(event: NotifyEvent): DesktopNotification {
  if (event.kind === 'reply') {
    return {
      id: `reply-${idPart(event.requestId)}`,
      title: clip(oneLine(`${event.agentName} replied`), TITLE_MAX),
      body: clip(firstLine(event.output), BODY_MAX),
      target: conversationTarget(event.agentId)
    };
  }
  return {
    id: `call-${idPart(event.callId)}`,
    title: clip(oneLine(`Urgent call · ${event.contactName || event.externalNumber}`), TITLE_MAX),
    body: clip(oneLine(event.alertReason ?? ''), BODY_MAX),
    target: callTarget(event.callId),
    urgent: true
  };
}

// Notification ids are plain: letters, digits and a few marks, at most 80 characters in all.
function idPart(id: string): string {
  return id.replace(/[^A-Za-z0-9._:-]/g, '_').slice(0, 72);
}

/** The agent a `/app/assistants?agent=ID` target names, when the workspace should show it. */
export function targetAgent(target: string): string | null {
  const url = new URL(target, 'quorbell-ui://app');
  return url.pathname === '/app/assistants' && !url.searchParams.has('phone')
    ? url.searchParams.get('agent') || null
    : null;
}

/** Only in-app paths are followed: anything else a notification hands back is ignored. */
export function isAppTarget(target: string): boolean {
  return (
    /^\/app(?:[/?#]|$)/.test(target) &&
    !/[\\\s]/.test(target) &&
    !target
      .split(/[?#]/)[0]
      .split('/')
      .some((s) => s === '.' || s === '..')
  );
}
