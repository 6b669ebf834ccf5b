// What the conversation draws for each message, in order, worked out without touching the page:
// its label, attachment chips, body, badges, streaming state, question and where the proposed
// actions of its request go.

import { sourceBadges, type SourceBadge } from './source-badges';

export const USER_LABEL = 'You';
export const ATTACHMENTS_LABEL = 'Attached files';
export const TASK_BADGE_LABEL = 'Task';

const USER_SUFFIX = '-user';
const ASSISTANT_SUFFIX = '-assistant';

export interface MessageQuestion {
  question: string;
  choices: readonly string[];
  previewText?: string;
}

/** What drawing reads of a conversation message. */
export interface ConversationMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  /** File ids, on user messages. */
  attachments?: readonly string[];
  sources?: readonly string[];
  taskId?: string;
  question?: MessageQuestion;
}

export interface ConversationContext<File> {
  agentName: string;
  /** Empty when no request is active. */
  activeRequestId: string;
  busy: boolean;
  /** The cached file record of an id, if any. */
  findFile: (id: string) => File | undefined;
}

export type MessageBody<File> =
  | { kind: 'user'; attachments: File[]; text: string }
  | { kind: 'assistant'; badges: SourceBadge[]; taskId: string | null; text: string; streaming: boolean };

export interface MessageView<File> {
  id: string;
  requestId: string;
  role: 'user' | 'assistant';
  label: string;
  hasChoices: boolean;
  /** Null for a reply that is only a question. */
  body: MessageBody<File> | null;
  question: MessageQuestion | null;
  /** The request whose proposed actions are drawn after this message, if any. */
  actionsFor: string | null;
}

/** The request a message belongs to: its id without the "-user" or "-assistant" ending. */
export function requestIdOf(messageId: string): string | null {
  for (const suffix of [USER_SUFFIX, ASSISTANT_SUFFIX]) {
    if (messageId.endsWith(suffix) && messageId.length > suffix.length) return messageId.slice(0, -suffix.length);
  }
  return null;
}

/** A reply streams while the conversation is busy and it belongs to the active request. */
export function isStreaming(messageId: string, activeRequestId: string, busy: boolean): boolean {
  return busy && activeRequestId !== '' && messageId === activeRequestId + ASSISTANT_SUFFIX;
}

/**
 * For each request, the message its proposed actions follow: the reply, or the user message while
 * the request has no reply yet. Keys are message ids, values request ids; each request appears once.
 */
export function actionAnchors(messages: readonly Pick<ConversationMessage, 'id' | 'role'>[]): Map<string, string> {
  const anchorOf = new Map<string, { messageId: string; isReply: boolean }>();
  for (const message of messages) {
    const requestId = requestIdOf(message.id);
    if (requestId === null) continue;
    const isReply = message.role === 'assistant';
    const current = anchorOf.get(requestId);
    if (!current || (isReply && !current.isReply)) anchorOf.set(requestId, { messageId: message.id, isReply });
  }
  return new Map([...anchorOf].map(([requestId, { messageId }]) => [messageId, requestId]));
}

export function layoutConversation<File>(
  messages: readonly ConversationMessage[],
  context: ConversationContext<File>
): MessageView<File>[] {
  const anchors = actionAnchors(messages);
  return messages.map((message) => {
    const question = message.question ?? null;
    return {
      id: message.id,
      requestId: requestIdOf(message.id) ?? message.id,
      role: message.role,
      label: message.role === 'user' ? USER_LABEL : context.agentName,
      hasChoices: question !== null,
      body: bodyOf(message, context),
      question: message.role === 'assistant' ? question : null,
      actionsFor: anchors.get(message.id) ?? null
    };
  });
}

function bodyOf<File>(message: ConversationMessage, context: ConversationContext<File>): MessageBody<File> | null {
  if (message.role === 'user') {
    const attachments: File[] = [];
    for (const id of new Set(message.attachments)) {
      const file = context.findFile(id);
      if (file !== undefined) attachments.push(file);
    }
    return { kind: 'user', attachments, text: message.text };
  }
  if (message.text === '') return null;
  return {
    kind: 'assistant',
    badges: sourceBadges(message.sources),
    taskId: message.taskId ? message.taskId : null,
    text: message.text,
    streaming: isStreaming(message.id, context.activeRequestId, context.busy)
  };
}

const sameList = <T>(a: readonly T[], b: readonly T[], same: (x: T, y: T) => boolean) =>
  a.length === b.length && a.every((item, index) => same(item, b[index]));

function sameQuestion(a: MessageQuestion | null, b: MessageQuestion | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    a.question === b.question && a.previewText === b.previewText && sameList(a.choices, b.choices, (x, y) => x === y)
  );
}

function sameBody<File>(a: MessageBody<File> | null, b: MessageBody<File> | null): boolean {
  if (a === null || b === null) return a === b;
  if (a.kind === 'user' && b.kind === 'user')
    return a.text === b.text && sameList(a.attachments, b.attachments, (x, y) => x === y);
  if (a.kind === 'assistant' && b.kind === 'assistant') {
    return (
      a.text === b.text &&
      a.streaming === b.streaming &&
      a.taskId === b.taskId &&
      sameList(a.badges, b.badges, (x, y) => x.href === y.href && x.label === y.label)
    );
  }
  return false;
}

/** Whether two layouts of a message draw the same. */
export function sameView<File>(a: MessageView<File>, b: MessageView<File>): boolean {
  return (
    a.id === b.id &&
    a.requestId === b.requestId &&
    a.role === b.role &&
    a.label === b.label &&
    a.hasChoices === b.hasChoices &&
    a.actionsFor === b.actionsFor &&
    sameBody(a.body, b.body) &&
    sameQuestion(a.question, b.question)
  );
}

/**
 * Layouts that keep the view object of a message whose layout did not change since the last
 * call. The conversation arrives as new objects on every reload; handing the page the same
 * objects lets it skip the messages that stayed as they were.
 */
export function createConversationLayout<File>() {
  let previous = new Map<string, MessageView<File>>();
  return (messages: readonly ConversationMessage[], context: ConversationContext<File>): MessageView<File>[] => {
    const views = layoutConversation(messages, context).map((view) => {
      const before = previous.get(view.id);
      return before && sameView(before, view) ? before : view;
    });
    previous = new Map(views.map((view) => [view.id, view]));
    return views;
  };
}
