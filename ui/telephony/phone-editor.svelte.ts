// The phone editor's state: the saved record and the edited copy, the telephony summary, the
// verified caller ID, and the save, migration and outside-change rules that move them.

import { tick } from 'svelte';
import { RepositoryError } from '#repository/index.ts';
import type { RequestFn } from '#service/request.ts';
import { phoneNumberForSaving } from './phone-format';
import {
  ASSIGN_FAILED,
  INVALID_PHONE_SETTINGS,
  migrationRequired,
  NO_SUMMARY,
  readTelephonySummary,
  rebasedEdits,
  SAVE_FAILED,
  SAVED,
  type TelephonySummary
} from './phone-editor-rules';
import {
  validatePhoneSettings,
  withPhoneDefaults,
  type CompletePhoneSettings,
  type PhoneSettings
} from './phone-record';
import { agentQuery, loadJson, writeJson } from './telephony-request';

export interface PhoneEditorOptions {
  agentId: string;
  /** The agent's stored `phone`, read afresh each time. */
  stored: () => PhoneSettings | undefined;
  request: RequestFn;
  /** Writes the workspace document (and everything else waiting) to the service. */
  flush: () => Promise<void>;
  /** Writes a new phone record into the agent. */
  onchange: (phone: PhoneSettings) => void;
  /** Reloads the documents after settings were assigned; the agent's `phone` is read afterwards. */
  onmigrated: () => Promise<unknown>;
  /** Waits until the interface took in a change (Svelte's `tick` unless a test says otherwise). */
  settle?: () => Promise<void>;
}

const copyOf = (phone: PhoneSettings | undefined | null): PhoneSettings | null =>
  phone ? (JSON.parse(JSON.stringify(phone)) as PhoneSettings) : null;

export class PhoneEditor {
  edited = $state<CompletePhoneSettings>(withPhoneDefaults(null));
  saved = $state<PhoneSettings | null>(null);
  summary = $state<TelephonySummary>(NO_SUMMARY);
  /** The saved business number while the caller-ID card reports it verified. */
  verifiedNumber = $state('');
  saving = $state(false);
  alert = $state('');
  status = $state('');
  /** Counts the records taken in from elsewhere; the business tools reload on each. */
  outsideChanges = $state(0);

  readonly #options: PhoneEditorOptions;
  readonly #settle: () => Promise<void>;
  #lastSeen: string;
  #summarySequence = 0;

  constructor(options: PhoneEditorOptions) {
    this.#options = options;
    this.#settle = options.settle ?? tick;
    const stored = options.stored();
    this.#reset(stored);
    this.#lastSeen = JSON.stringify(stored ?? null);
  }

  get agentId(): string {
    return this.#options.agentId;
  }

  get migrationRequired(): boolean {
    return migrationRequired(this.summary);
  }

  #reset(stored: PhoneSettings | undefined): void {
    this.edited = withPhoneDefaults(copyOf(stored));
    this.saved = copyOf(stored);
  }

  /** Loads the telephony summary; a failed load keeps what was known. */
  async loadSummary(): Promise<void> {
    const sequence = ++this.#summarySequence;
    const summary = readTelephonySummary(
      await loadJson(this.#options.request, agentQuery('/app/telephony', this.#options.agentId))
    );
    if (summary && sequence === this.#summarySequence) this.summary = summary;
  }

  /** The candidate record a save would store: the edited copy with both numbers converted. */
  candidate(): Record<string, unknown> {
    const edited = JSON.parse(JSON.stringify(this.edited)) as CompletePhoneSettings;
    edited.businessNumber = phoneNumberForSaving(edited.businessNumber, edited.country);
    edited.handoffNumber = phoneNumberForSaving(edited.handoffNumber, edited.country);
    return edited as unknown as Record<string, unknown>;
  }

  async save(): Promise<void> {
    if (this.saving) return;
    this.alert = '';
    this.status = '';
    this.saving = true;
    try {
      const record = validatePhoneSettings(this.candidate());
      if (!record) {
        this.alert = INVALID_PHONE_SETTINGS;
        return;
      }
      // The agent's own copy changes first; it is not an outside change.
      this.#lastSeen = JSON.stringify(record);
      this.#options.onchange(copyOf(record)!);
      await this.#settle();
      try {
        await this.#options.flush();
      } catch (cause) {
        this.alert = cause instanceof RepositoryError && cause.message !== '' ? cause.message : SAVE_FAILED;
        return;
      }
      this.edited = withPhoneDefaults(copyOf(record));
      this.saved = copyOf(record);
      this.status = SAVED;
    } finally {
      this.saving = false;
    }
  }

  /**
   * Takes in the agent's stored record when it changed elsewhere (an approved proposal, say):
   * it becomes the saved record, and the user's unsaved edits stay on top of it.
   * Answers whether it was such a change.
   */
  observe(stored: PhoneSettings | undefined): boolean {
    const text = JSON.stringify(stored ?? null);
    if (this.saving || text === this.#lastSeen) return false;
    this.#lastSeen = text;
    this.edited = rebasedEdits(this.edited, this.saved, copyOf(stored));
    this.saved = copyOf(stored);
    this.outsideChanges += 1;
    return true;
  }

  /** "Keep current settings" or "Use previous settings". */
  async migrate(): Promise<void> {
    if (this.saving) return;
    const action = this.saved ? 'keep-current' : 'assign-legacy';
    this.alert = '';
    this.saving = true;
    try {
      try {
        await this.#options.flush();
      } catch (cause) {
        this.alert = cause instanceof RepositoryError && cause.message !== '' ? cause.message : ASSIGN_FAILED;
        return;
      }
      const failure = await writeJson(
        this.#options.request,
        '/app/telephony',
        'POST',
        { action, agentId: this.#options.agentId },
        ASSIGN_FAILED
      );
      if (failure !== '') {
        this.alert = failure;
        return;
      }
      await this.#options.onmigrated();
      await this.#settle();
      const stored = this.#options.stored();
      this.#reset(stored);
      this.#lastSeen = JSON.stringify(stored ?? null);
      await this.loadSummary();
    } finally {
      this.saving = false;
    }
  }
}
