// Starting voice calls from the conversation header's "Call options": an in-app call, or a
// simulated inbound or outbound call, which needs knowledge callers can use and, outbound, a
// purpose asked for in the outbound form. One call (and its dialog) exists at a time; the
// workspace layout creates this and provides it to the call dialog and the form.

import { getContext, setContext } from 'svelte';
import type { RequestFn } from '#service/request.ts';
import type { CallOption } from '#frame/workspace/assistant-actions.ts';
import { CALL_PATH, CallSession, type CallEnvironment } from './call-session.svelte';
import type { Simulation } from './call-status';

export const PREPARE_FAILED = 'Could not prepare the call. Please retry.';
export const PURPOSE_LIMIT = 2000;

export interface VoiceCallsOptions {
  request: RequestFn;
  environment: () => CallEnvironment;
  /** Stores unsaved edits first, so that the call works from what is saved. */
  flush: () => Promise<void>;
  selectedAgentId: () => string;
  inAssistants: () => boolean;
  openCreateKnowledge: (agentId: string) => void;
  toast: (text: string) => void;
}

export interface OutboundForm {
  agentId: string;
  purpose: string;
}

export class VoiceCalls {
  #session = $state<CallSession | null>(null);
  #outbound = $state<OutboundForm | null>(null);
  #preparing = $state(false);
  /** Raised each time the outbound form opens, so that it takes focus. */
  #focusRequest = $state(0);
  readonly #options: VoiceCallsOptions;

  constructor(options: VoiceCallsOptions) {
    this.#options = options;
  }

  get session(): CallSession | null {
    return this.#session;
  }
  get outbound(): OutboundForm | null {
    return this.#outbound;
  }
  get preparing(): boolean {
    return this.#preparing;
  }
  get focusRequest(): number {
    return this.#focusRequest;
  }

  /** The header's call options ("Phone call" only closes the menu and never gets here). */
  start = (option: CallOption, agentId: string, purpose = ''): Promise<void> => this.#prepare(option, agentId, purpose);

  /** "Start simulated outbound call". */
  startOutbound = (): Promise<void> => {
    const form = this.#outbound;
    if (!form || form.purpose.trim() === '') return Promise.resolve();
    return this.#prepare('simulate-outbound', form.agentId, form.purpose.trim());
  };

  setPurpose = (purpose: string): void => {
    if (this.#outbound) this.#outbound = { ...this.#outbound, purpose };
  };

  closeOutbound = (): void => {
    this.#outbound = null;
  };

  /** The conversation moved to another agent: the outbound form for the old one goes. */
  agentSelected(agentId: string): void {
    if (this.#outbound && this.#outbound.agentId !== agentId) this.#outbound = null;
  }

  /** Closing the call dialog, in any way, ends the call. */
  closeCall = (): void => {
    this.#session?.end();
    this.#session = null;
  };

  /** The workspace closes: any call ends. */
  destroy(): void {
    this.closeCall();
  }

  async #prepare(option: CallOption, agentId: string, purpose: string): Promise<void> {
    if (this.#preparing) return;
    const o = this.#options;
    this.#preparing = true;
    const moved = () => o.selectedAgentId() !== agentId || !o.inAssistants();
    try {
      await o.flush();
      if (moved()) return;
      let simulation: Simulation | null = null;
      if (option !== 'in-app') {
        const response = await o.request(CALL_PATH, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ action: 'simulation-status', agentId })
        });
        if (!response.ok) throw new Error(PREPARE_FAILED);
        const { hasKnowledge } = (await response.json()) as { hasKnowledge?: unknown };
        if (moved()) return;
        if (hasKnowledge === false) {
          this.#outbound = null;
          o.openCreateKnowledge(agentId);
          return;
        }
        if (option === 'simulate-outbound' && purpose === '') {
          this.#outbound = { agentId, purpose: '' };
          this.#focusRequest += 1;
          return;
        }
        simulation = option === 'simulate-inbound' ? { direction: 'inbound' } : { direction: 'outbound', purpose };
      }
      this.#outbound = null;
      this.#session?.end();
      const session = new CallSession({ agentId, simulation, environment: o.environment() });
      this.#session = session;
      void session.start();
    } catch {
      o.toast(PREPARE_FAILED);
    } finally {
      this.#preparing = false;
    }
  }
}

const VOICE_CALLS_KEY = Symbol('voice-calls');

export function provideVoiceCalls(calls: VoiceCalls): VoiceCalls {
  return setContext(VOICE_CALLS_KEY, calls);
}

export function useVoiceCalls(): VoiceCalls {
  const calls = getContext<VoiceCalls | undefined>(VOICE_CALLS_KEY);
  if (!calls) throw new Error('Voice calls are provided by the workspace layout');
  return calls;
}
