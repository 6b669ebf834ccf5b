// The conversation of the selected agent: the chat requests turned into messages, the follow-up
// loop (reload, then follow the active request's reply stream, then wait and go again), sending
// with attachments and chat intents, stopping, clearing and exporting. Timers, the fetch and the
// id source are passed in so the loop can be driven step by step.

import { getContext, setContext } from 'svelte';
import type { RequestFn } from '#service/request.ts';
import { browserTimers, type Timers } from '#service/timers.ts';
import type { ConversationMessage, MessageQuestion } from '#assistant/render/conversation-layout.ts';
import { attachmentProblem, isImageName } from './attachments';
import { readReplyStream, type ProgressNote } from './reply-stream';

export const LOAD_FAILED = 'Conversation could not be loaded.';
export const REQUEST_FAILED = 'Request failed. Please try again.';
export const STREAM_FAILED = 'The response stream could not be connected.';
export const ATTACHMENTS_ONLY_TEXT = 'Please review the attached files.';
export const UPLOAD_FAILED = 'Attachment could not be uploaded.';
export const SEND_FAILED = 'Message could not be sent.';
export const STOP_FAILED = 'Unable to stop the response.';
export const CLEAR_FAILED = 'Conversation could not be cleared.';
export const CLEARED = 'Conversation cleared';
export const NOTHING_TO_EXPORT = 'There are no conversations to export.';
export const EXPORT_FAILED = 'Conversation could not be exported.';
export const EXPORT_FILE_NAME = 'quorbell-conversation.txt';
export const CALENDAR_CHECK_FAILED = 'Calendar status could not be checked. Please try again.';
export const CONNECTORS_PATH = '/app/settings?tab=connectors';

export const ACTIVE_WAIT_MS = 500;
export const IDLE_WAIT_MS = 5000;

export interface FileRecord {
  id: string;
  name: string;
  size: number;
  [key: string]: unknown;
}

export interface ChatRequest {
  id: string;
  input: string;
  output?: string;
  question?: MessageQuestion;
  status: string;
  error?: string;
  files?: FileRecord[];
  sources?: string[];
  taskId?: string;
}

export type IntentKind =
  | { type: 'agent' }
  | { type: 'knowledge'; memoryId?: string }
  | { type: 'recurring'; taskId?: string }
  | { type: 'contacts' }
  | { type: 'calendar' };

export interface ChatIntent {
  agentId: string;
  intent: IntentKind;
  taskName?: string;
  memoryTitle?: string;
}

export type IntentOpening = 'agent' | 'knowledge' | 'task' | 'contacts' | 'calendar';

export type { Timers };

export interface ConversationOptions {
  request: RequestFn;
  /** Stores pending edits before the agent acts on a message. */
  flush: () => Promise<void>;
  selectedAgentId: () => string;
  debug?: () => boolean;
  timers?: Timers;
  newId?: () => string;
  toast?: (text: string) => void;
  /** Makes an agent the selected one (for a chat intent). */
  selectAgent?: (agentId: string) => void;
  navigate?: (path: string) => void;
  /** Whether the account's settings show the calendar as connected. */
  calendarInSettings?: () => boolean;
  /** The composer's height follows its text; called when the text was changed for the user. */
  resize?: () => void;
  /** A request the user sent here has completed (the desktop notification hangs on it). */
  onreply?: (agentId: string, requestId: string, output: string) => void;
}

const RECURRING_PREFIX = 'recurring-';
const ACTIVE_STATUSES = ['queued', 'running'];

/** The messages of a conversation, in request order; a request listed twice counts once. */
export function messagesOf(requests: readonly ChatRequest[]): ConversationMessage[] {
  const messages: ConversationMessage[] = [];
  const seen = new Set<string>();
  for (const request of requests) {
    if (seen.has(request.id)) continue;
    seen.add(request.id);
    if (!request.id.startsWith(RECURRING_PREFIX)) {
      messages.push({
        id: `${request.id}-user`,
        role: 'user',
        text: request.input,
        attachments: (request.files ?? []).map(({ id }) => id)
      });
    }
    const completed = request.status === 'completed';
    if (request.output !== undefined || (request.question !== undefined && completed)) {
      messages.push({
        id: `${request.id}-assistant`,
        role: 'assistant',
        text: request.output ?? '',
        sources: request.sources,
        taskId: request.taskId,
        question: completed ? request.question : undefined
      });
    }
  }
  return messages;
}

/** The conversation as text: each message as its sender, a colon and its text. */
export function exportText(messages: readonly ConversationMessage[], agentName: string): string {
  return messages.map(({ role, text }) => `${role === 'user' ? 'You' : agentName}: ${text}`).join('\n\n');
}

class Failure extends Error {}

interface Loop {
  agentId: string;
  abort: AbortController;
  timer: unknown;
}

async function failureMessage(response: Response, fallback: string): Promise<string> {
  try {
    const body: unknown = await response.json();
    const message = (body as { message?: unknown } | null)?.message;
    return typeof message === 'string' && message !== '' ? message : fallback;
  } catch {
    return fallback;
  }
}

export class Conversation {
  // Replaced whole on every load, never changed in place: a plain value, not a deep proxy, so
  // that a long conversation reloaded while a reply streams costs no per-field bookkeeping.
  #messages = $state.raw<Record<string, ConversationMessage[]>>({});
  #files = $state<Record<string, FileRecord>>({});
  #activeId = $state('');
  #sending = $state(false);
  #error = $state('');
  #progress = $state<ProgressNote | null>(null);
  #text = $state('');
  #pending = $state<File[]>([]);
  #mentioned = $state<FileRecord[]>([]);
  #shareWithCalls = $state(false);
  #intent = $state<ChatIntent | null>(null);
  #focusRequests = $state(0);
  /** Set while a send runs and while a request is active; worked out again whenever either changes. */
  readonly #busy = $derived(this.#sending || this.#activeId !== '');

  readonly #options: ConversationOptions;
  readonly #timers: Timers;
  readonly #newId: () => string;
  #loop: Loop | null = null;
  /** Requests sent from this workspace that have not finished yet, with their agents. */
  readonly #awaitingReply = new Map<string, string>();

  constructor(options: ConversationOptions) {
    this.#options = options;
    this.#timers = options.timers ?? browserTimers;
    this.#newId = options.newId ?? (() => crypto.randomUUID());
  }

  /** The loaded message lists, by agent id. */
  get messages(): Readonly<Record<string, ConversationMessage[]>> {
    return this.#messages;
  }

  /** The file records the conversation knows, by id. */
  get files(): Readonly<Record<string, FileRecord>> {
    return this.#files;
  }

  /** The active request of the selected agent, "" when none. */
  get activeId(): string {
    return this.#activeId;
  }

  get sending(): boolean {
    return this.#sending;
  }

  get error(): string {
    return this.#error;
  }

  /** The last progress note of the active request, in debug mode. */
  get progress(): ProgressNote | null {
    return this.#progress;
  }

  /** The composer's text. */
  get text(): string {
    return this.#text;
  }

  set text(text: string) {
    this.#text = text;
  }

  /** Local files waiting to be uploaded with the next message. */
  get pending(): readonly File[] {
    return this.#pending;
  }

  /** Stored files mentioned for the next message. */
  get mentioned(): readonly FileRecord[] {
    return this.#mentioned;
  }

  /** Whether the pending non-image files may be used on calls. */
  get shareWithCalls(): boolean {
    return this.#shareWithCalls;
  }

  set shareWithCalls(share: boolean) {
    this.#shareWithCalls = share;
  }

  get intent(): ChatIntent | null {
    return this.#intent;
  }

  /** Raised whenever the composer should take the focus. */
  get focusRequests(): number {
    return this.#focusRequests;
  }

  get busy(): boolean {
    return this.#busy;
  }

  get debug(): boolean {
    return this.#options.debug?.() ?? false;
  }

  messagesFor(agentId: string): ConversationMessage[] {
    return this.#messages[agentId] ?? [];
  }

  /** Drops the cached lists (after an agent was created or deleted), but the one of `keep`. */
  dropCache(keep = ''): void {
    this.#messages = keep in this.#messages ? { [keep]: this.#messages[keep] } : {};
  }

  // ---- loading and following

  async load(agentId: string): Promise<void> {
    const response = await this.#options.request(`/app/chat?agent=${encodeURIComponent(agentId)}`);
    if (!response.ok) throw new Failure(LOAD_FAILED);
    const requests = (await response.json()) as ChatRequest[];
    const files = { ...this.#files };
    for (const request of requests) for (const file of request.files ?? []) files[file.id] = file;
    this.#files = files;
    this.#messages = { ...this.#messages, [agentId]: messagesOf(requests) };
    this.#settleAwaited(agentId, requests);
    if (agentId !== this.#options.selectedAgentId()) return;

    const active = requests.find(({ status }) => ACTIVE_STATUSES.includes(status))?.id ?? '';
    const last = requests.at(-1);
    this.#error = last?.status === 'failed' ? last.error || REQUEST_FAILED : '';
    if (active !== this.#activeId) {
      this.#activeId = active;
      this.#progress = null;
      if (this.#loop?.agentId === agentId) this.follow(agentId, true);
    }
  }

  #settleAwaited(agentId: string, requests: readonly ChatRequest[]): void {
    if (this.#awaitingReply.size === 0) return;
    for (const request of requests) {
      if (this.#awaitingReply.get(request.id) !== agentId || ACTIVE_STATUSES.includes(request.status)) continue;
      this.#awaitingReply.delete(request.id);
      if (request.status === 'completed')
        this.#options.onreply?.(agentId, request.id, request.output ?? request.question?.question ?? '');
    }
  }

  /** Loads the selected agent's conversation again (after an outside change); a failure waits for the next pass. */
  async refresh(): Promise<void> {
    const agentId = this.#options.selectedAgentId();
    if (agentId !== '') await this.load(agentId).catch(() => {});
  }

  /**
   * Starts following the agent's conversation, or restarts when asked to or when the agent is
   * another one. The previous stream is aborted and its pending wait cleared.
   */
  follow(agentId: string, restart = false): void {
    if (!restart && this.#loop?.agentId === agentId) return;
    this.stop();
    if (agentId === '') return;
    const loop: Loop = { agentId, abort: new AbortController(), timer: undefined };
    this.#loop = loop;
    void this.#run(loop);
  }

  /** Ends the follow-up loop. */
  stop(): void {
    if (this.#loop === null) return;
    this.#loop.abort.abort();
    this.#timers.clear(this.#loop.timer);
    this.#loop = null;
  }

  async #run(loop: Loop): Promise<void> {
    const current = () => this.#loop === loop;
    let lastEventId = 0;
    const following = this.#activeId;
    for (;;) {
      try {
        await this.load(loop.agentId);
        if (!current()) return;
        const active = this.#activeId;
        if (active !== '') lastEventId = await this.#followStream(active, lastEventId, loop.abort.signal, current);
      } catch {
        // Load and stream failures are retried by the next pass.
      }
      if (!current()) return;
      await new Promise<void>(
        (resolve) => (loop.timer = this.#timers.set(resolve, following !== '' ? ACTIVE_WAIT_MS : IDLE_WAIT_MS))
      );
      if (!current()) return;
    }
  }

  async #followStream(requestId: string, after: number, signal: AbortSignal, current: () => boolean): Promise<number> {
    const response = await this.#options.request(`/app/chat/${encodeURIComponent(requestId)}?after=${after}`, {
      headers: { Accept: 'text/event-stream' },
      signal
    });
    if (!response.ok || response.body === null) throw new Failure(STREAM_FAILED);
    const agentId = this.#loop!.agentId;
    return readReplyStream(response.body, {
      startId: after,
      onchange: async () => {
        if (!current()) throw new Failure('restarted');
        await this.load(agentId);
        if (!current()) throw new Failure('restarted');
      },
      onprogress: (note) => {
        if (current() && this.debug) this.#progress = note;
      }
    });
  }

  // ---- sending

  /** Sends the composer's message, or a chosen answer when a preset is given. */
  async send(preset?: string): Promise<void> {
    const agentId = this.#options.selectedAgentId();
    const withPreset = preset !== undefined;
    const rawText = withPreset ? preset : this.#text;
    const pending = withPreset ? [] : [...this.#pending];
    const mentioned = withPreset ? [] : [...this.#mentioned];
    const intent = !withPreset && this.#intent?.agentId === agentId ? this.#intent : null;
    const fileCount = pending.length + mentioned.length;
    if ((rawText.trim() === '' && fileCount === 0) || agentId === '' || this.#busy || this.#sending) return;
    const text = rawText.trim() || ATTACHMENTS_ONLY_TEXT;

    this.#sending = true;
    this.#error = '';
    try {
      const problem = attachmentProblem(pending, mentioned);
      if (problem !== null) throw new Failure(problem);
      await this.#options.flush();

      const fileIds = mentioned.map(({ id }) => id);
      for (const file of pending) fileIds.push(await this.#upload(file, agentId));

      const requestId = this.#newId();
      const body: Record<string, unknown> = { id: requestId, agentId, text, fileIds };
      if (this.debug) body.debug = true;
      if (intent !== null) body.intent = intent;
      // Awaited from before the request exists, so that no load can see it finish unnoticed.
      this.#awaitingReply.set(requestId, agentId);
      let response: Response;
      try {
        response = await this.#options.request('/app/chat', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body)
        });
      } catch (cause) {
        this.#awaitingReply.delete(requestId);
        throw cause;
      }
      if (!response.ok) {
        this.#awaitingReply.delete(requestId);
        throw new Failure(await failureMessage(response, SEND_FAILED));
      }

      if (!withPreset) {
        if (this.#text === rawText) this.#text = '';
        this.#pending = this.#pending.filter((file) => !pending.includes(file));
        this.#mentioned = this.#mentioned.filter(({ id }) => !mentioned.some((sent) => sent.id === id));
        if (!this.#pending.some(({ name }) => !isImageName(name))) this.#shareWithCalls = false;
        if (this.#intent === intent) this.#intent = null;
        this.#options.resize?.();
      }
      await this.load(agentId).catch(() => {});
    } catch (cause) {
      this.#error = cause instanceof Failure ? cause.message : SEND_FAILED;
    } finally {
      this.#sending = false;
    }
  }

  async #upload(file: File, agentId: string): Promise<string> {
    const id = this.#newId();
    const headers: Record<string, string> = { 'x-file-name': encodeURIComponent(file.name), 'x-agent-id': agentId };
    if (!isImageName(file.name)) headers['x-share-with-calls'] = String(this.#shareWithCalls);
    const response = await this.#options.request(`/app/files/${encodeURIComponent(id)}`, {
      method: 'PUT',
      headers,
      body: file
    });
    if (!response.ok) throw new Failure(UPLOAD_FAILED);
    return id;
  }

  /** Sends a question's choice, unless the agent changed or a chat intent is set. */
  answer(agentId: string, choice: string): Promise<void> {
    if (agentId !== this.#options.selectedAgentId() || this.#intent !== null) return Promise.resolve();
    return this.send(choice);
  }

  /** Whether a message's choices can be pressed. */
  choicesEnabled(agentId: string, messageId: string): boolean {
    return !this.#busy && !this.#sending && this.#intent === null && this.messagesFor(agentId).at(-1)?.id === messageId;
  }

  // ---- chat intents

  /**
   * Opens a chat intent for the agent: a task or knowledge item narrows it to that item. A calendar
   * intent first needs a connected calendar. Answers whether the intent was set.
   */
  async openIntent(kind: IntentOpening, agentId: string, item?: { id: string; title: string }): Promise<boolean> {
    if (kind === 'calendar' && !(await this.#calendarConnected())) return false;
    this.#options.selectAgent?.(agentId);
    this.#error = '';
    let intent: ChatIntent;
    if (kind === 'task') {
      intent = item
        ? { agentId, intent: { type: 'recurring', taskId: item.id }, taskName: item.title }
        : { agentId, intent: { type: 'recurring' } };
    } else if (kind === 'knowledge') {
      intent = item
        ? { agentId, intent: { type: 'knowledge', memoryId: item.id }, memoryTitle: item.title }
        : { agentId, intent: { type: 'knowledge' } };
    } else {
      intent = { agentId, intent: { type: kind } };
    }
    this.#intent = intent;
    this.#focusRequests++;
    return true;
  }

  async #calendarConnected(): Promise<boolean> {
    let connected: unknown;
    try {
      const response = await this.#options.request('/app/connectors/calendar');
      if (!response.ok) throw new Failure(CALENDAR_CHECK_FAILED);
      connected = ((await response.json()) as { connected?: unknown } | null)?.connected;
    } catch {
      this.#options.toast?.(CALENDAR_CHECK_FAILED);
      return false;
    }
    if (connected === false || this.#options.calendarInSettings?.() === false) {
      this.#options.navigate?.(CONNECTORS_PATH);
      return false;
    }
    return true;
  }

  /** The composer's "Cancel chat action". */
  cancelIntent(): void {
    this.#intent = null;
  }

  // ---- composer files

  addPending(files: readonly File[]): void {
    this.#pending = [...this.#pending, ...files];
  }

  removePending(file: File): void {
    this.#pending = this.#pending.filter((pending) => pending !== file);
    if (!this.#pending.some(({ name }) => !isImageName(name))) this.#shareWithCalls = false;
  }

  mention(file: FileRecord): void {
    this.#files = { ...this.#files, [file.id]: file };
    if (!this.#mentioned.some(({ id }) => id === file.id)) this.#mentioned = [...this.#mentioned, file];
  }

  removeMentioned(id: string): void {
    this.#mentioned = this.#mentioned.filter((file) => file.id !== id);
  }

  /** Stored files listed elsewhere (the Files dialog) join the cache. */
  cacheFiles(files: readonly FileRecord[]): void {
    this.#files = { ...this.#files, ...Object.fromEntries(files.map((file) => [file.id, file])) };
  }

  /** A deleted file leaves the mentioned files and the cache. */
  forgetFile(id: string): void {
    this.removeMentioned(id);
    const { [id]: _gone, ...rest } = this.#files;
    this.#files = rest;
  }

  focusComposer(): void {
    this.#focusRequests++;
  }

  // ---- stopping, clearing, exporting

  async stopResponse(): Promise<void> {
    const active = this.#activeId;
    const agentId = this.#options.selectedAgentId();
    if (active === '') return;
    try {
      const response = await this.#options.request(`/app/chat/${encodeURIComponent(active)}`, { method: 'DELETE' });
      if (!response.ok) {
        this.#error = STOP_FAILED;
        return;
      }
    } catch {
      this.#error = STOP_FAILED;
      return;
    }
    await this.load(agentId).catch(() => {});
  }

  /** Clears an agent's conversation on the service; answers whether it did. */
  async clear(agentId: string): Promise<boolean> {
    try {
      const response = await this.#options.request(`/app/chat?agent=${encodeURIComponent(agentId)}`, {
        method: 'DELETE'
      });
      if (!response.ok) throw new Failure(CLEAR_FAILED);
    } catch {
      this.#options.toast?.(CLEAR_FAILED);
      return false;
    }
    this.#messages = { ...this.#messages, [agentId]: [] };
    this.#activeId = '';
    this.#options.toast?.(CLEARED);
    return true;
  }

  async export(
    agentId: string,
    agentName: string,
    save: (name: string, bytes: Uint8Array, type: string) => Promise<boolean>
  ): Promise<void> {
    const text = exportText(this.messagesFor(agentId), agentName);
    if (text === '') {
      this.#options.toast?.(NOTHING_TO_EXPORT);
      return;
    }
    try {
      await save(EXPORT_FILE_NAME, new TextEncoder().encode(text), 'text/plain');
    } catch {
      this.#options.toast?.(EXPORT_FAILED);
    }
  }
}

const CONVERSATION_KEY = Symbol('conversation');

export function provideConversation(conversation: Conversation): Conversation {
  return setContext(CONVERSATION_KEY, conversation);
}

export function useConversation(): Conversation {
  const conversation = getContext<Conversation | undefined>(CONVERSATION_KEY);
  if (!conversation) throw new Error('useConversation() outside the workspace');
  return conversation;
}
