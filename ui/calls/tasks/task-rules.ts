// What the tasks panel works out from the lists it loads: a group's progress, its active call and
// pill, the quote comparison, and which actions each card offers. Plain functions, no state.

import { GROUP_STATUS_LABELS, labelOf, type FollowUpTask, type TaskGroup, type TaskItem } from './task-records';

const PROCESSED_STATUSES: ReadonlySet<string> = new Set(['completed', 'voicemail-left', 'missed', 'failed']);
const RETRY_STATUSES: ReadonlySet<string> = new Set(['missed', 'failed', 'voicemail-left']);
const ACTIVE_GROUP_STATUSES: ReadonlySet<string> = new Set(['queued', 'running', 'paused']);

export function processedCount(group: TaskGroup): number {
  return group.items.filter(({ status }) => PROCESSED_STATUSES.has(status)).length;
}

/** The progress bar's width in whole percent. */
export function progressPercent(group: TaskGroup): number {
  if (!group.totalSteps) return 0;
  if (group.status === 'completed') return 100;
  return Math.round((processedCount(group) / group.totalSteps) * 100);
}

/** The call of the group that is under way (ringing or on hold), if any. */
export function activeItem(group: TaskGroup): TaskItem | undefined {
  return group.items.find(({ status }) => status === 'calling' || status === 'waiting-hold');
}

export function statusPill(group: TaskGroup): string {
  const active = activeItem(group);
  if (active?.alertRequested) return 'Needs you';
  if (group.status === 'completed' && !group.items.some(({ status }) => status === 'completed'))
    return 'Needs attention';
  if (group.status === 'running' && active) return `Call ${active.position + 1} of ${group.totalSteps}`;
  return labelOf(GROUP_STATUS_LABELS, group.status);
}

/** The live banner is shown while the active call can be stepped into. */
export function liveItem(group: TaskGroup): TaskItem | undefined {
  const active = activeItem(group);
  return active?.sessionId && (group.status === 'running' || group.status === 'paused') ? active : undefined;
}

const PRICE = /^(\$|£|€|[A-Z]{3})\s*(\d+(?:,\d{3})*(?:\.\d{1,2})?)$/;
const AVAILABILITY = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2})?(?:Z|[+-]\d{2}:\d{2})$/;

export interface Price {
  currency: string;
  amount: number;
}

export function parsePrice(text: string): Price | null {
  const match = PRICE.exec(text.trim());
  if (!match) return null;
  return { currency: match[1]!, amount: Number(match[2]!.replaceAll(',', '')) };
}

/** Milliseconds since the epoch of an availability that is a full date-time with its offset. */
export function parseAvailability(text: string): number | null {
  const trimmed = text.trim();
  if (!AVAILABILITY.test(trimmed)) return null;
  const time = Date.parse(trimmed);
  return Number.isNaN(time) ? null : time;
}

export interface QuoteComparison {
  lowestPrice?: TaskItem;
  earliestAvailability?: TaskItem;
}

function lowestPrice(group: TaskGroup, completed: readonly TaskItem[]): TaskItem | undefined {
  if (group.category !== 'quotes') return undefined;
  const priced = completed.flatMap((item) => {
    const price = item.priceQuote === undefined ? null : parsePrice(item.priceQuote);
    return price ? [{ item, price }] : [];
  });
  if (priced.length < 2 || new Set(priced.map(({ price }) => price.currency)).size !== 1) return undefined;
  let best = priced[0]!;
  for (const entry of priced.slice(1)) {
    const cheaper = entry.price.amount < best.price.amount;
    const tieEarlier = entry.price.amount === best.price.amount && entry.item.position < best.item.position;
    if (cheaper || tieEarlier) best = entry;
  }
  return best.item;
}

function earliestAvailability(completed: readonly TaskItem[]): TaskItem | undefined {
  const stated = completed.filter(({ availability }) => availability !== undefined && availability.trim() !== '');
  const timed = stated.flatMap((item) => {
    const time = parseAvailability(item.availability!);
    return time === null ? [] : [{ item, time }];
  });
  if (timed.length < 2 || timed.length !== stated.length) return undefined;
  let best = timed[0]!;
  for (const entry of timed.slice(1)) if (entry.time < best.time) best = entry;
  return best.item;
}

/** The comparison of a group's completed calls; null when nothing completed or nothing compares. */
export function quoteComparison(group: TaskGroup): QuoteComparison | null {
  const completed = group.items.filter(({ status }) => status === 'completed');
  if (completed.length === 0) return null;
  const comparison: QuoteComparison = {};
  const price = lowestPrice(group, completed);
  const availability = earliestAvailability(completed);
  if (price) comparison.lowestPrice = price;
  if (availability) comparison.earliestAvailability = availability;
  return price || availability ? comparison : null;
}

export type GroupAction =
  | 'pause'
  | 'resume'
  | 'cancel'
  | 'delete'
  | 'retry-item'
  | 'step-in-join'
  | 'step-in-take-over'
  | 'step-in-hold'
  | 'step-in-resume'
  | 'step-in-dtmf'
  | 'step-in-hang-up';

export interface ActionButton<A extends string> {
  label: string;
  action: A;
}

export function groupActions(group: TaskGroup): ActionButton<GroupAction>[] {
  if (group.status === 'running' || group.status === 'queued') {
    return [
      { label: 'Pause task', action: 'pause' },
      { label: 'Cancel task', action: 'cancel' }
    ];
  }
  if (group.status === 'paused') {
    return [
      { label: 'Resume task', action: 'resume' },
      { label: 'Cancel task', action: 'cancel' }
    ];
  }
  return [{ label: 'Remove task', action: 'delete' }];
}

export function canRetry(group: TaskGroup, item: TaskItem): boolean {
  return RETRY_STATUSES.has(item.status) && group.status !== 'cancelled';
}

/** The step-in controls of the live banner, in their order. */
export function stepInControls(item: TaskItem): ActionButton<GroupAction>[] {
  return [
    { label: 'Join call', action: 'step-in-join' },
    { label: 'Take over', action: 'step-in-take-over' },
    item.status === 'waiting-hold'
      ? { label: 'Resume AI', action: 'step-in-resume' }
      : { label: 'Wait on hold', action: 'step-in-hold' },
    { label: 'Press 1', action: 'step-in-dtmf' },
    { label: 'Hang up', action: 'step-in-hang-up' }
  ];
}

export type FollowUpAction = 'approve-booking' | 'check-booking' | 'call-customer' | 'complete' | 'cancel';

export function followUpActions(task: FollowUpTask): ActionButton<FollowUpAction>[] {
  if (task.status !== 'open') return [];
  if (task.category === 'booking-approval') {
    return [
      { label: 'Approve booking', action: 'approve-booking' },
      { label: 'Decline request', action: 'cancel' }
    ];
  }
  if (task.category === 'booking-review') return [{ label: 'Check booking outcome', action: 'check-booking' }];
  const actions: ActionButton<FollowUpAction>[] = [];
  if (task.category === 'callback' && !task.callbackCallId)
    actions.push({ label: 'Call customer', action: 'call-customer' });
  actions.push({ label: 'Mark completed', action: 'complete' }, { label: 'Cancel', action: 'cancel' });
  return actions;
}

/** The summary values of the panel's three disclosures. */
export function groupsSummary(groups: readonly TaskGroup[]): string {
  const active = groups.filter(({ status }) => ACTIVE_GROUP_STATUSES.has(status)).length;
  return active > 0 ? `${active} active` : `${groups.length} total`;
}

export function openFollowUps(tasks: readonly FollowUpTask[]): number {
  return tasks.filter(({ status }) => status === 'open').length;
}

/** The line under a group's goal: category, place, progress and, while queued, when it starts. */
export function groupMetaLine(group: TaskGroup, categoryLabel: string, formatLocal: (iso: string) => string): string {
  let line = categoryLabel;
  if (group.location) line += ` · ${group.location}`;
  line += ` · ${processedCount(group)}/${group.totalSteps} targets processed`;
  if (group.status === 'queued' && group.scheduledAt) line += ` · ${formatLocal(group.scheduledAt)}`;
  return line;
}

/** The detail lines of one call of a group, each omitted when empty. */
export function itemLines(item: TaskItem): string[] {
  const answers = [
    item.priceQuote && `Quote: ${item.priceQuote}`,
    item.availability && `Availability: ${item.availability}`
  ];
  const steps = [
    item.dtmfDigits && `Menu: pressed ${item.dtmfDigits}`,
    item.holdSeconds && item.holdSeconds > 0 ? `Hold: ${item.holdSeconds}s (AI cost-saving)` : ''
  ];
  return [answers.filter(Boolean).join(' · '), steps.filter(Boolean).join(' · '), item.outcomeNotes ?? ''].filter(
    (line) => line !== ''
  );
}

/** A follow-up's state line, with the time it is wanted for in its own zone. */
export function followUpStateLine(task: FollowUpTask, locale?: string): string {
  let line = `${task.status} · ${task.actionStatus}`;
  if (task.desiredAt) {
    const time = new Date(task.desiredAt);
    if (!Number.isNaN(time.getTime())) {
      line += ` · ${formatInZone(time, task.timezone, locale)}`;
      if (task.timezone) line += ` (${task.timezone})`;
    }
  }
  return line;
}

function formatInZone(time: Date, timeZone: string | undefined, locale?: string): string {
  try {
    return new Intl.DateTimeFormat(locale, {
      dateStyle: 'medium',
      timeStyle: 'short',
      ...(timeZone ? { timeZone } : {})
    }).format(time);
  } catch {
    // A zone the platform does not know: the local time, still labelled with the record's zone.
    return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(time);
  }
}

/** Who a follow-up is about: the name and number, or the number alone when there is no name. */
export function followUpContactLine(task: FollowUpTask): string {
  return task.contactName ? `${task.contactName} · ${task.externalNumber}` : task.externalNumber;
}
