// The call log's records as the service sends them: calls with their actions, list pages,
// transcripts and the urgent-call alerts. Readers return the normalised value or null.

export interface CallAction {
  id: string;
  kind: string;
  status: string;
  /** The follow-up task the action created. */
  reference?: string;
  scheduledAt?: string;
}

export interface CallRecord {
  id: string;
  agentId: string;
  agentName: string;
  direction: string;
  contactName?: string;
  externalNumber: string;
  startedAt: string;
  connectedAt?: string;
  endedAt?: string;
  timezone: string;
  connectedSeconds: number;
  status: string;
  holdState?: string;
  urgentFlagged: boolean;
  taskTitle?: string;
  dtmfHistory?: string[];
  handoffNumber?: string;
  alertReason?: string;
  actions: CallAction[];
  hasRecording: boolean;
  hasTranscript: boolean;
  hasSummary: boolean;
}

export interface CallPage {
  calls: CallRecord[];
  /** Cursor of the earlier calls; null when there are none. */
  next: string | null;
}

export interface Transcript {
  summary: string;
  text: string;
}

export interface UrgentCallAlert {
  id: string;
  agentId: string;
  agentName?: string;
  contactName?: string;
  externalNumber: string;
  alertReason?: string;
}

type Fields = Record<string, unknown>;

function isObject(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** A string member, left out when absent or empty. */
function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function readAction(value: unknown): CallAction | null {
  if (!isObject(value) || typeof value.id !== 'string') return null;
  return {
    id: value.id,
    kind: text(value.kind),
    status: text(value.status),
    reference: optionalText(value.reference),
    scheduledAt: optionalText(value.scheduledAt)
  };
}

export function readCallRecord(value: unknown): CallRecord | null {
  if (!isObject(value) || typeof value.id !== 'string' || value.id === '') return null;
  const actions = Array.isArray(value.actions) ? value.actions.map(readAction) : [];
  if (actions.some((action) => action === null)) return null;
  const seconds =
    typeof value.connectedSeconds === 'number' && Number.isFinite(value.connectedSeconds) ? value.connectedSeconds : 0;
  return {
    id: value.id,
    agentId: text(value.agentId),
    agentName: text(value.agentName),
    direction: text(value.direction),
    contactName: optionalText(value.contactName),
    externalNumber: text(value.externalNumber),
    startedAt: text(value.startedAt),
    connectedAt: optionalText(value.connectedAt),
    endedAt: optionalText(value.endedAt),
    timezone: text(value.timezone),
    connectedSeconds: seconds,
    status: text(value.status),
    holdState: optionalText(value.holdState),
    urgentFlagged: value.urgentFlagged === true,
    taskTitle: optionalText(value.taskTitle),
    dtmfHistory: Array.isArray(value.dtmfHistory)
      ? value.dtmfHistory.filter((digit): digit is string => typeof digit === 'string')
      : undefined,
    handoffNumber: optionalText(value.handoffNumber),
    alertReason: optionalText(value.alertReason),
    actions: actions as CallAction[],
    hasRecording: value.hasRecording === true,
    hasTranscript: value.hasTranscript === true,
    hasSummary: value.hasSummary === true
  };
}

/** A page of the call list; a page with any unreadable call is refused whole. */
export function readCallPage(body: unknown): CallPage | null {
  if (!isObject(body) || !Array.isArray(body.calls)) return null;
  const calls = body.calls.map(readCallRecord);
  if (calls.some((call) => call === null)) return null;
  const next = typeof body.next === 'string' && body.next !== '' ? body.next : null;
  return { calls: calls as CallRecord[], next };
}

export function readTranscript(body: unknown): Transcript | null {
  if (!isObject(body)) return null;
  return { summary: text(body.summary), text: text(body.text) };
}

/** The alerts of the urgent feed, or null when the answer has no alert list. */
export function readUrgentAlerts(body: unknown): UrgentCallAlert[] | null {
  if (!isObject(body) || !Array.isArray(body.alerts)) return null;
  const alerts: UrgentCallAlert[] = [];
  for (const alert of body.alerts) {
    if (!isObject(alert) || typeof alert.id !== 'string' || typeof alert.agentId !== 'string') continue;
    alerts.push({
      id: alert.id,
      agentId: alert.agentId,
      agentName: optionalText(alert.agentName),
      contactName: optionalText(alert.contactName),
      externalNumber: text(alert.externalNumber),
      alertReason: optionalText(alert.alertReason)
    });
  }
  return alerts;
}

/** The call's live step-in controls are offered while it runs. */
export function isRunning(call: CallRecord): boolean {
  return call.endedAt === undefined && (call.status === 'connecting' || call.status === 'in-progress');
}

/** Live listening is offered once the call is connected and until it ends. */
export function canListen(call: CallRecord): boolean {
  return call.connectedAt !== undefined && call.endedAt === undefined && call.status === 'in-progress';
}

/** A summary and transcript block is shown for finished calls and for any call that has one. */
export function showsTranscript(call: CallRecord): boolean {
  return call.status === 'completed' || call.hasTranscript || call.hasSummary;
}

const CALLS_PATH = '/app/telephony/calls';

export interface ListQuery {
  agentId: string;
  q: string;
  call?: string;
  before?: string;
}

/** The list request: `agentId` and `q` always (possibly empty), then `call` and `before`. */
export function callListPath({ agentId, q, call, before }: ListQuery): string {
  const query = new URLSearchParams({ agentId, q });
  if (call) query.append('call', call);
  if (before) query.append('before', before);
  return `${CALLS_PATH}?${query}`;
}

export const URGENT_ALERTS_PATH = `${CALLS_PATH}?urgent=live`;
export const CALL_CONTROLS_PATH = CALLS_PATH;

export function transcriptPath(callId: string): string {
  return `${CALLS_PATH}/${encodeURIComponent(callId)}/transcript`;
}

export function recordingPath(callId: string): string {
  return `${CALLS_PATH}/${encodeURIComponent(callId)}/recording`;
}

export function listenPath(callId: string, join: boolean): string {
  return `${CALLS_PATH}/${encodeURIComponent(callId)}/listen${join ? '?mode=join' : ''}`;
}

/** The follow-up task of a call action, in the agent's phone editor. */
export function taskPath(agentId: string, reference: string): string {
  return `/app/assistants?phone=setup&agent=${encodeURIComponent(agentId)}&task=${encodeURIComponent(reference)}`;
}

/** Actions of these kinds link to the task they made. */
export function linksToTask(action: CallAction): boolean {
  return action.reference !== undefined && (action.kind === 'follow-up' || action.kind === 'approval');
}
