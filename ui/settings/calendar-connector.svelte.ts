// The Calendar connector's state on the settings area: the service's connection status (loaded
// once when the area opens and every 2000 ms while the Calendar dialog is open), the busy flag
// of a connect, and the dialog's error line. Connecting saves pending settings first, asks the
// service for Google's consent page and opens it outside the client; the outcome arrives with a
// later status load.

import type { RequestFn } from '#service/request.ts';
import { browserTimers, type Timers } from '#service/timers.ts';

export interface CalendarStatus {
  connected: boolean;
  email: string | null;
  configured: boolean;
}

export const CALENDAR_PATH = '/app/connectors/calendar';
export const CALENDAR_POLL_MS = 2000;
export const CHECKING_CALENDAR = 'Checking Calendar connection…';
export const CALENDAR_INTRO = 'Connect your Google account to authorize Calendar access.';
export const CALENDAR_CANCELLED = 'Calendar authorization was cancelled. You can try again.';
export const STATUS_FAILED = 'Calendar connection could not be loaded.';
export const STATUS_UNAVAILABLE = 'Calendar is unavailable.';
export const CONNECT_FAILED = 'Calendar authorization could not start. Please try again.';
export const CONNECT_UNAVAILABLE = 'Calendar authorization failed.';

export const INITIAL_STATUS: CalendarStatus = { connected: false, email: null, configured: true };

/** The status answer, or null when it is not one. */
export function readCalendarStatus(value: unknown): CalendarStatus | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { connected, email, configured } = value as Record<string, unknown>;
  return {
    connected: connected === true,
    email: typeof email === 'string' && email !== '' ? email : null,
    configured: configured !== false
  };
}

const ownText = (cause: unknown, fallback: string): string =>
  cause instanceof Error && cause.message !== '' ? cause.message : fallback;

export interface CalendarConnectorOptions {
  request: RequestFn;
  openExternal: (url: string) => Promise<void>;
  /** Saves pending settings-document changes; answers "" or the save's failure message. */
  saveSettings: () => Promise<string>;
  timers?: Timers;
}

export class CalendarConnector {
  status = $state<CalendarStatus>(INITIAL_STATUS);
  /** The first load has not finished yet. */
  checking = $state(true);
  busy = $state(false);
  error = $state('');

  readonly #options: CalendarConnectorOptions;
  readonly #timers: Timers;
  #timer: unknown = null;
  #polling = false;
  #sequence = 0;

  constructor(options: CalendarConnectorOptions) {
    this.#options = options;
    this.#timers = options.timers ?? browserTimers;
  }

  /** Loads the status; a failure keeps the last status and sets the error line. */
  async load(): Promise<void> {
    const sequence = ++this.#sequence;
    let failure = '';
    let status: CalendarStatus | null = null;
    try {
      const response = await this.#options.request(CALENDAR_PATH);
      if (!response.ok) failure = STATUS_FAILED;
      // A body that is not JSON (a proxy's page, an answer cut short) is no status either.
      else status = readCalendarStatus(await response.json().catch(() => null));
      if (!failure && !status) failure = STATUS_UNAVAILABLE;
    } catch (cause) {
      failure = ownText(cause, STATUS_UNAVAILABLE);
    }
    if (sequence === this.#sequence) {
      if (status) {
        this.status = status;
        this.error = '';
      } else {
        this.error = failure;
      }
    }
    this.checking = false;
  }

  /** Loads now and then every 2000 ms after each load, until `stopPolling`. */
  startPolling(): void {
    if (this.#polling) return;
    this.#polling = true;
    const tick = async () => {
      this.#timer = null;
      await this.load();
      if (this.#polling) this.#timer = this.#timers.set(() => void tick(), CALENDAR_POLL_MS);
    };
    this.#timer = this.#timers.set(() => void tick(), CALENDAR_POLL_MS);
  }

  stopPolling(): void {
    this.#polling = false;
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
  }

  async connect(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.error = '';
    try {
      const saveFailure = await this.#options.saveSettings();
      if (saveFailure !== '') {
        this.error = saveFailure;
        return;
      }
      let url = '';
      try {
        const response = await this.#options.request(CALENDAR_PATH, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ native: true })
        });
        if (!response.ok) {
          this.error = CONNECT_FAILED;
          return;
        }
        const answer = (await response.json().catch(() => null)) as { url?: unknown } | null;
        url = typeof answer?.url === 'string' ? answer.url : '';
      } catch (cause) {
        this.error = ownText(cause, CONNECT_UNAVAILABLE);
        return;
      }
      if (url === '') {
        this.error = CONNECT_UNAVAILABLE;
        return;
      }
      await this.#options.openExternal(url);
    } finally {
      this.busy = false;
    }
  }
}
