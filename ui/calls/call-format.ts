// What a call's row and detail say about it.

import type { CallAction, CallRecord } from './call-record';

export function callTitle(call: CallRecord): string {
  return call.contactName || call.externalNumber;
}

export function directionLabel(call: CallRecord): string {
  return call.direction === 'incoming' ? 'Incoming' : 'Outgoing';
}

const formats = new Map<string, Intl.DateTimeFormat>();

/** One formatter per locale and zone: making one costs far more than formatting with it. */
function formatIn(locale: string | undefined, timezone: string): Intl.DateTimeFormat {
  const key = `${locale ?? ''}|${timezone}`;
  let format = formats.get(key);
  if (!format) {
    try {
      format = new Intl.DateTimeFormat(locale, {
        dateStyle: 'medium',
        timeStyle: 'short',
        timeZone: timezone || undefined
      });
    } catch {
      // A zone the platform does not know: the local zone, still named as the call gave it.
      format = new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' });
    }
    formats.set(key, format);
  }
  return format;
}

/** A time in the call's zone (medium date, short time) followed by the zone's name. */
export function formatCallTime(iso: string, timezone: string, locale?: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  const formatted = formatIn(locale, timezone).format(date);
  return timezone ? `${formatted} · ${timezone}` : formatted;
}

export function durationLabel(call: CallRecord): string {
  return `${(call.connectedSeconds / 60).toFixed(1)} min`;
}

export function statusLabel(call: CallRecord): string {
  if (call.holdState === 'on-hold' && call.endedAt === undefined) return 'On hold';
  return call.status.replaceAll('-', ' ');
}

export function actionLabel(action: CallAction, timezone: string, locale?: string): string {
  const line = `${action.kind} · ${action.status}`;
  return action.scheduledAt ? `${line} · ${formatCallTime(action.scheduledAt, timezone, locale)}` : line;
}

/** Player times: minutes, a colon and two-digit seconds, whole seconds rounded down. */
export function playerTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '–:––';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
