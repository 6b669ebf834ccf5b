// The tasks panel's state for one agent: the task groups and follow-ups polled from the service
// every 5 s, the recurring tasks of the workspace document, the one expanded card, and the one
// action that may run at a time. The panel component owns one controller for its life.

import type { RequestFn } from '#service/request.ts';
import { browserTimers, type Timers } from '#service/timers.ts';
import { RepositoryError, type Repository } from '#repository/repository.ts';
import { readRecurringDocument, type RecurringTask } from './recurring-task';
import { readTaskList, type FollowUpTask, type TaskGroup } from './task-records';
import type { FollowUpAction, GroupAction } from './task-rules';

export const TASKS_POLL_INTERVAL_MS = 5000;
export const GROUP_ACTION_FAILED = 'The task could not be updated.';
export const FOLLOW_UP_ACTION_FAILED = 'The follow-up could not be updated.';
export const RECURRING_DELETE_FAILED = 'Task could not be deleted.';

export type { Timers };

export interface TasksPanelOptions {
  request: RequestFn;
  repository: Pick<Repository, 'read' | 'refresh' | 'write'>;
  agentId: string;
  initialTaskId?: string | null;
  /** A task group finished while the panel was open. */
  oncompleted?: () => void;
  timers?: Timers;
  /** Whether the page is shown; polls are skipped while it is hidden. */
  visible?: () => boolean;
}

class Failure extends Error {}

async function messageOf(response: Response, fallback: string): Promise<string> {
  try {
    const body = (await response.json()) as { message?: unknown } | null;
    return typeof body?.message === 'string' && body.message.trim() !== '' ? body.message : fallback;
  } catch {
    return fallback;
  }
}

export class TasksPanel {
  #taskGroups = $state.raw<TaskGroup[]>([]);
  #tasks = $state.raw<FollowUpTask[]>([]);
  #recurring = $state.raw<RecurringTask[]>([]);
  #expandedId = $state.raw('');
  #pendingId = $state.raw('');
  #deleting = $state.raw(false);
  #error = $state.raw('');

  readonly #options: TasksPanelOptions;
  readonly #timers: Timers;
  #sequence = 0;
  #timer: unknown = null;
  #stopped = false;

  constructor(options: TasksPanelOptions) {
    this.#options = options;
    this.#timers = options.timers ?? browserTimers;
    this.#expandedId = options.initialTaskId ?? '';
  }

  get taskGroups(): readonly TaskGroup[] {
    return this.#taskGroups;
  }
  get tasks(): readonly FollowUpTask[] {
    return this.#tasks;
  }
  /** This agent's recurring tasks. */
  get recurring(): readonly RecurringTask[] {
    return this.#recurring.filter(({ agentId }) => agentId === this.#options.agentId);
  }
  get expandedId(): string {
    return this.#expandedId;
  }
  /** The group or follow-up whose action runs; every action button is disabled meanwhile. */
  get pendingId(): string {
    return this.#pendingId;
  }
  get busy(): boolean {
    return this.#pendingId !== '';
  }
  get deleting(): boolean {
    return this.#deleting;
  }
  get error(): string {
    return this.#error;
  }

  /** Reads the recurring tasks afresh, loads the lists and polls them until `stop`. */
  start(): void {
    this.#stopped = false;
    void this.#refreshRecurring();
    void this.load();
    this.#schedule();
  }

  stop(): void {
    this.#stopped = true;
    this.#sequence++;
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
  }

  #schedule(): void {
    this.#timer = this.#timers.set(() => {
      if (this.#stopped) return;
      if (this.#pendingId === '' && (this.#options.visible?.() ?? true)) void this.load();
      this.#schedule();
    }, TASKS_POLL_INTERVAL_MS);
  }

  async #refreshRecurring(): Promise<void> {
    const { repository } = this.#options;
    try {
      await repository.refresh('recurring');
    } catch {
      // The copy already held is shown.
    }
    try {
      this.#recurring = repository.read('recurring', readRecurringDocument) ?? [];
    } catch {
      this.#recurring = [];
    }
  }

  async load(): Promise<void> {
    const sequence = ++this.#sequence;
    let body: unknown;
    try {
      const response = await this.#options.request(
        `/app/telephony/tasks?agentId=${encodeURIComponent(this.#options.agentId)}`
      );
      if (!response.ok) return;
      body = await response.json();
    } catch {
      return;
    }
    if (sequence !== this.#sequence) return;
    const { tasks, taskGroups } = readTaskList(body);
    const before = this.#taskGroups;
    this.#tasks = tasks;
    this.#taskGroups = taskGroups;
    if (before.length === 0 && this.#expandedId === '') {
      const running = taskGroups.find(({ status }) => status === 'running');
      if (running) this.#expandedId = running.id;
    }
    const finished = taskGroups.some(
      (group) =>
        group.status === 'completed' && before.some(({ id, status }) => id === group.id && status !== 'completed')
    );
    if (finished) this.#options.oncompleted?.();
  }

  /** Expands the card, or collapses it when it is the expanded one. */
  toggle(id: string): void {
    this.#expandedId = this.#expandedId === id ? '' : id;
  }

  groupAction(groupId: string, action: GroupAction, extra: { itemId?: string; digits?: string } = {}): Promise<void> {
    return this.#act(groupId, { kind: 'group', id: groupId, action, ...extra }, GROUP_ACTION_FAILED);
  }

  followUpAction(task: FollowUpTask, action: FollowUpAction): Promise<void> {
    return this.#act(task.id, { id: task.id, version: task.version, action }, FOLLOW_UP_ACTION_FAILED);
  }

  async #act(id: string, body: Record<string, unknown>, fallback: string): Promise<void> {
    if (this.#pendingId !== '') return;
    this.#pendingId = id;
    this.#error = '';
    try {
      const response = await this.#options.request('/app/telephony/tasks', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body)
      });
      if (!response.ok) throw new Failure(await messageOf(response, fallback));
      await this.load();
    } catch (cause) {
      this.#error = cause instanceof Failure ? cause.message : fallback;
    } finally {
      this.#pendingId = '';
    }
  }

  /** Removes a recurring task from the document; answers whether it was removed. */
  async deleteRecurring(taskId: string): Promise<boolean> {
    if (this.#deleting) return false;
    this.#deleting = true;
    const next = this.#recurring.filter(({ id }) => id !== taskId);
    try {
      await this.#options.repository.write('recurring', next);
      this.#recurring = next;
      if (this.#expandedId === taskId) this.#expandedId = '';
      this.#error = '';
      return true;
    } catch (cause) {
      this.#error = cause instanceof RepositoryError ? cause.message : RECURRING_DELETE_FAILED;
      return false;
    } finally {
      this.#deleting = false;
    }
  }
}
