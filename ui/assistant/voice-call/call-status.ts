// What the call dialog shows for a call's state: the status line, the caption, the duration
// and which controls apply. Pure, so that the dialog only draws.

export type CallState = 'connecting' | 'listening' | 'thinking' | 'speaking' | 'ended';

export type CallDirection = 'inbound' | 'outbound';
export type Simulation = { direction: 'inbound' } | { direction: 'outbound'; purpose: string };

export const STATE_TEXT: Record<CallState, string> = {
  connecting: 'Connecting…',
  listening: 'Listening',
  thinking: 'Thinking…',
  speaking: 'Speaking',
  ended: 'Call ended'
};
export const MUTED_TEXT = 'Microphone muted';

export function statusText(state: CallState, muted: boolean): string {
  return muted && state === 'listening' ? MUTED_TEXT : STATE_TEXT[state];
}

export function callTitle(simulation: Simulation | null): string {
  return simulation ? `Simulated ${simulation.direction} call` : 'In-app call';
}

export function captionText(error: string, caption: string, state: CallState): string {
  if (error !== '') return error;
  if (caption !== '') return caption;
  if (state === 'connecting') return 'Getting your conversation ready';
  if (state === 'ended') return 'Your conversation has ended.';
  return 'Go ahead. I’m here to help.';
}

/** "{minutes}:{seconds}", two digits each. */
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(whole / 60))}:${two(whole % 60)}`;
}

/** The duration counts while the call is neither connecting nor ended. */
export const counting = (state: CallState): boolean => state !== 'connecting' && state !== 'ended';
/** The avatar's orbit turns while the call listens or speaks. */
export const orbiting = (state: CallState): boolean => state === 'listening' || state === 'speaking';
/** "Interrupt assistant" applies while the assistant thinks or speaks. */
export const interruptible = (state: CallState): boolean => state === 'thinking' || state === 'speaking';

/** The long tools: while one runs, the typing sound plays (when the agent has it on). */
export const LONG_TOOLS = new Set([
  'checkAvailability',
  'bookAppointment',
  'listCalendars',
  'listCalendarEvents',
  'searchWeb',
  'readWebPage'
]);
/** The managed transport also reads sources at length. */
export const MANAGED_LONG_TOOLS = new Set([...LONG_TOOLS, 'listSources', 'searchSource', 'readSource']);

/** WebSocket's readyState while open. */
export const SOCKET_OPEN = 1;
