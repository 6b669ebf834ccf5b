// The "Business tools" card's state: the agent's resources as last loaded, the loading flag and
// the revision the last load started with. A load that finishes after a newer one started is
// dropped; a failed load leaves what was shown.

import type { RequestFn } from '#service/request.ts';
import { loadJson } from '../telephony-request';
import { readResources, type CalendarEntry, type KnowledgeSource } from './business-tools';

export interface BusinessToolsOptions {
  agentId: string;
  request: RequestFn;
  /** The edited record's `knowledgeSelectionRevision` now. */
  revision: () => string | undefined;
}

export class BusinessTools {
  knowledge = $state<KnowledgeSource[]>([]);
  calendars = $state<CalendarEntry[]>([]);
  calendarConnected = $state(false);
  error = $state('');
  loading = $state(true);
  /** The record's selection revision when the last successful load started. */
  fetchedRevision = $state<string | undefined>(undefined);

  readonly #options: BusinessToolsOptions;
  #sequence = 0;

  constructor(options: BusinessToolsOptions) {
    this.#options = options;
  }

  async load(): Promise<void> {
    const sequence = ++this.#sequence;
    const revision = this.#options.revision();
    this.loading = true;
    this.error = '';
    const answer = readResources(
      await loadJson(this.#options.request, `/app/telephony/${encodeURIComponent(this.#options.agentId)}/resources`)
    );
    if (sequence !== this.#sequence) return;
    if (answer) {
      this.knowledge = answer.knowledge;
      this.calendars = answer.calendars;
      this.calendarConnected = answer.calendarConnected;
      this.error = answer.calendarError;
      this.fetchedRevision = revision;
    }
    this.loading = false;
  }
}
