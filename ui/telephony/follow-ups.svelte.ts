// The agent's customer follow-ups in the phone editor: loaded when the panel is built and after
// every action, acted on one at a time, and reported to the agent editor as an open count.

import type { RequestFn } from '#service/request.ts';
import { readTaskList, type FollowUpTask } from '#calls/tasks/task-records.ts';
import { openFollowUps, type FollowUpAction } from '#calls/tasks/task-rules.ts';
import { FOLLOW_UP_ACTION_FAILED } from './follow-up-lines';
import { agentQuery, loadJson, writeJson } from './telephony-request';

export interface FollowUpsOptions {
  agentId: string;
  request: RequestFn;
  /** Receives the number of open follow-ups after every load. */
  oncount: (count: number) => void;
}

export class FollowUps {
  tasks = $state<FollowUpTask[]>([]);
  alert = $state('');
  /** The follow-up whose action runs, "" when none does. */
  pendingId = $state('');
  /** Set once the first load answered. */
  loaded = $state(false);

  readonly #options: FollowUpsOptions;
  #sequence = 0;
  #controller: AbortController | null = null;
  #stopped = false;

  constructor(options: FollowUpsOptions) {
    this.#options = options;
  }

  get busy(): boolean {
    return this.pendingId !== '';
  }

  async load(): Promise<void> {
    if (this.#stopped) return;
    const sequence = ++this.#sequence;
    this.#controller?.abort();
    const controller = new AbortController();
    this.#controller = controller;
    const body = await loadJson(
      this.#options.request,
      agentQuery('/app/telephony/tasks', this.#options.agentId),
      controller.signal
    );
    if (sequence !== this.#sequence || this.#stopped || body === undefined) return;
    this.#controller = null;
    this.tasks = readTaskList(body).tasks;
    this.loaded = true;
    this.#options.oncount(openFollowUps(this.tasks));
  }

  async act(task: FollowUpTask, action: FollowUpAction): Promise<void> {
    if (this.busy || this.#stopped) return;
    this.pendingId = task.id;
    this.alert = '';
    try {
      this.alert = await writeJson(
        this.#options.request,
        '/app/telephony/tasks',
        'POST',
        { id: task.id, version: task.version, action },
        FOLLOW_UP_ACTION_FAILED
      );
      await this.load();
    } finally {
      this.pendingId = '';
    }
  }

  /** The panel went away: a load on its way is cancelled and its answer ignored. */
  stop(): void {
    this.#stopped = true;
    this.#controller?.abort();
    this.#controller = null;
  }
}
