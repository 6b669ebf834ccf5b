// Desktop notifications. Inside the shell they go to the desktop's notification service through
// the bridge, and activating one comes back as an event with its in-app target. In a plain
// browser the Web Notifications API is used, but only when the user already granted it: the
// interface never asks for the permission on its own.

import { isNative, invoke, listen, type UnlistenFn } from './bridge';

export const NOTIFICATION_ACTIVATED_EVENT = 'notification://activated';

export interface DesktopNotification {
  /** Showing another notification with the same id replaces this one. */
  id: string;
  title: string;
  body: string;
  /** The in-app path activating the notification leads to, e.g. "/app/calls?call=ID". */
  target: string;
  /** Asks the desktop to make it stand out (an urgent call). */
  urgent?: boolean;
}

type Activated = (target: string) => void;

function browserNotifications(): typeof Notification | undefined {
  return typeof Notification === 'undefined' ? undefined : Notification;
}

/** Browser notifications still shown, by id, so that they can be replaced and withdrawn. */
const shownInBrowser = new Map<string, Notification>();

/**
 * Shows the notification; answers whether it was handed to the desktop (or browser). Never
 * rejects: a notification that cannot be shown is simply not shown. In the browser, clicking it
 * focuses the window and calls `onactivate` with the target (in the shell, activation arrives
 * through `onNotificationActivated`).
 */
export async function showNotification(notification: DesktopNotification, onactivate?: Activated): Promise<boolean> {
  if (isNative()) {
    const { id, title, body, target, urgent } = notification;
    try {
      await invoke('plugin:notification|show', { id, title, body, target, urgent: urgent === true });
      return true;
    } catch {
      return false;
    }
  }
  const Api = browserNotifications();
  if (!Api || Api.permission !== 'granted') return false;
  try {
    shownInBrowser.get(notification.id)?.close();
    const shown = new Api(notification.title, {
      body: notification.body,
      tag: notification.id,
      requireInteraction: notification.urgent === true
    });
    shown.onclick = () => {
      window.focus();
      shown.close();
      onactivate?.(notification.target);
    };
    shown.onclose = () => {
      if (shownInBrowser.get(notification.id) === shown) shownInBrowser.delete(notification.id);
    };
    shownInBrowser.set(notification.id, shown);
    return true;
  } catch {
    return false;
  }
}

/** Takes a notification back if it is still shown. */
export async function withdrawNotification(id: string): Promise<void> {
  if (isNative()) {
    await invoke('plugin:notification|withdraw', { id }).catch(() => {});
    return;
  }
  shownInBrowser.get(id)?.close();
  shownInBrowser.delete(id);
}

/**
 * Inside the shell, calls `handler` with the target of every notification the user activates
 * (the shell has already brought the window forward). Outside the shell it does nothing.
 */
export async function onNotificationActivated(handler: Activated): Promise<UnlistenFn> {
  if (!isNative()) return async () => {};
  return listen<unknown>(NOTIFICATION_ACTIVATED_EVENT, ({ payload }) => {
    const target = (payload as { target?: unknown } | null)?.target;
    if (typeof target === 'string') handler(target);
  });
}
