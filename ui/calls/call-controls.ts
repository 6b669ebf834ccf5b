// The step-in controls of a running call: one POST per press, answered with whether the service
// applied it.

import type { RequestFn } from '#service/request.ts';
import { CALL_CONTROLS_PATH } from './call-record';

export type CallControlAction = 'join' | 'take-over' | 'hold' | 'resume' | 'send-dtmf' | 'hang-up';

export const CONTROL_NOT_APPLIED = 'Call control could not be applied.';
export const CONTROL_FAILED = 'Call control failed.';
export const HANDOFF_DIALING = 'Calling the human handoff number. Answer and press 1 to connect.';

export type ControlResult = { ok: true; notice: string } | { ok: false; error: string };

export async function sendCallControl(
  request: RequestFn,
  sessionId: string,
  action: CallControlAction,
  digits?: string
): Promise<ControlResult> {
  let response: Response;
  try {
    response = await request(CALL_CONTROLS_PATH, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(action === 'send-dtmf' ? { sessionId, action, digits } : { sessionId, action })
    });
  } catch {
    return { ok: false, error: CONTROL_FAILED };
  }
  let body: Record<string, unknown> | null = null;
  try {
    const parsed: unknown = await response.json();
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed))
      body = parsed as Record<string, unknown>;
  } catch {
    body = null;
  }
  // A success status whose body cannot be read is not taken as applied: nothing confirms it.
  if (!response.ok || body === null || body.ok === false || body.outcome === 'unavailable') {
    const message = typeof body?.message === 'string' && body.message !== '' ? body.message : CONTROL_NOT_APPLIED;
    return { ok: false, error: message };
  }
  return { ok: true, notice: body.outcome === 'dialing' ? HANDOFF_DIALING : '' };
}
