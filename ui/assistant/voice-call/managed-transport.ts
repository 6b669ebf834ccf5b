// The managed transport of a voice call, for web views that have WebRTC: the client sends its
// microphone over a peer connection whose offer and answer travel over the service's signalling
// socket, and the voice service recognises, answers and speaks by itself; the socket reports
// what is happening (the caller's words, the reply's transcript, tools) as JSON messages.

import type { Timers } from '#service/timers.ts';
import { MANAGED_LONG_TOOLS, SOCKET_OPEN, type CallState } from './call-status';
import { offerDecision, RELAY_UNREACHABLE } from './relay';

export const MANAGED_TIMED_OUT = 'The call connection timed out.';
export const MANAGED_FAILED = 'The call connection failed.';
export const MANAGED_AUDIO_LOST = 'The call lost its audio connection.';
export const MANAGED_AUDIO_FAILED = 'Call audio could not play.';
export const MANAGED_PROVIDER_FAILED = 'Telnyx could not continue the call.';
export const MANAGED_CONNECT_MS = 25000;
export const MAX_CAPTION = 4000;

export interface ManagedEnvironment {
  createPeer(config: RTCConfiguration): RTCPeerConnection;
  audioElement(): HTMLAudioElement;
  timers: Timers;
}

export interface ManagedOptions {
  environment: ManagedEnvironment;
  url: string;
  openSocket(url: string): WebSocket;
  microphone: MediaStream;
  setState(state: CallState, caption?: string): void;
  fail(message: string): void;
  /** The set of running long tools became non-empty (true) or empty (false). */
  toolsRunning(running: boolean): void;
}

export interface ManagedTransport {
  /** Asks the voice service to stop its current response. */
  cancelResponse(): void;
  close(): void;
}

class Failed extends Error {}

export function runManagedTransport(options: ManagedOptions): ManagedTransport {
  const { environment, microphone } = options;
  const socket = options.openSocket(options.url);
  const tools = new Set<string>();
  let peer: RTCPeerConnection | null = null;
  let audio: HTMLAudioElement | null = null;
  let config: { iceServers: RTCIceServer[]; policy: string } | null = null;
  let current: string | null = null;
  let caption = '';
  let torn = false;
  let cancelled = false;
  let timer: unknown = environment.timers.set(() => options.fail(MANAGED_TIMED_OUT), MANAGED_CONNECT_MS);

  const clearTimer = () => {
    if (timer !== null) environment.timers.clear(timer);
    timer = null;
  };

  function teardown(): void {
    if (torn) return;
    torn = true;
    clearTimer();
    if (tools.size > 0) options.toolsRunning(false);
    tools.clear();
    peer?.close();
    peer = null;
    socket.onmessage = null;
    socket.onerror = null;
    socket.onclose = null;
    socket.close();
    if (audio) {
      audio.pause();
      audio.srcObject = null;
    }
    audio = null;
  }

  const failed = (message: string) => {
    teardown();
    options.fail(message);
  };

  function buildPeer(): RTCPeerConnection {
    const built = environment.createPeer({
      iceServers: config!.iceServers,
      iceTransportPolicy: config!.policy === 'relay' ? 'relay' : 'all'
    });
    built.ontrack = (event) => {
      audio ??= environment.audioElement();
      audio.srcObject = event.streams[0] ?? new MediaStream([event.track]);
      audio.play().catch(() => failed(MANAGED_AUDIO_FAILED));
    };
    built.onconnectionstatechange = () => {
      if (built !== peer) return;
      if (built.connectionState === 'connected') {
        clearTimer();
        options.setState('listening');
      } else if (built.connectionState === 'failed') failed(MANAGED_AUDIO_LOST);
    };
    for (const track of microphone.getAudioTracks()) built.addTrack(track, microphone);
    return built;
  }

  async function gathered(candidate: RTCPeerConnection): Promise<string> {
    const offer = await candidate.createOffer();
    await candidate.setLocalDescription(offer);
    if (candidate.iceGatheringState !== 'complete') {
      await new Promise<void>((resolve) => {
        const check = () => {
          if (candidate.iceGatheringState === 'complete' || torn) resolve();
        };
        candidate.addEventListener('icegatheringstatechange', check);
        candidate.addEventListener('icecandidate', (event) => {
          if (event.candidate === null) resolve();
        });
      });
    }
    return candidate.localDescription?.sdp ?? '';
  }

  async function offer(): Promise<void> {
    for (let attempt = 1; ; attempt += 1) {
      peer = buildPeer();
      const sdp = await gathered(peer);
      if (torn) return;
      const decision = offerDecision(config!.policy, sdp, attempt);
      if (decision === 'send') {
        socket.send(JSON.stringify({ type: 'webrtc.offer', sdp }));
        return;
      }
      peer.close();
      peer = null;
      if (decision === 'fail') throw new Failed(RELAY_UNREACHABLE);
    }
  }

  async function handle(message: Record<string, unknown>): Promise<void> {
    const type = message.type;
    if (type === 'webrtc.config') {
      if (config) return;
      config = {
        iceServers: Array.isArray(message.ice_servers) ? (message.ice_servers as RTCIceServer[]) : [],
        policy: typeof message.ice_transport_policy === 'string' ? message.ice_transport_policy : 'all'
      };
      await offer();
    } else if (type === 'webrtc.answer') {
      if (!peer || typeof message.sdp !== 'string') throw new Failed(MANAGED_FAILED);
      await peer.setRemoteDescription({ type: 'answer', sdp: message.sdp });
    } else if (type === 'conversation.item.input_audio_transcription.completed') {
      if (typeof message.transcript === 'string') options.setState('thinking', message.transcript);
    } else if (type === 'response.created') {
      const response = message.response as { id?: unknown } | undefined;
      current = typeof response?.id === 'string' ? response.id : null;
      caption = '';
      options.setState('thinking', '');
    } else if (type === 'response.output_audio_transcript.delta') {
      if (typeof message.delta !== 'string') return;
      if (current !== null && message.response_id !== current) return;
      caption = (caption + message.delta).slice(0, MAX_CAPTION);
      options.setState('speaking', caption);
    } else if (type === 'input_audio_buffer.speech_started') {
      options.setState('listening', '');
    } else if (type === 'response.audio_transcript.done' || type === 'response.output_audio_transcript.done') {
      if (typeof message.transcript === 'string') options.setState('speaking', message.transcript);
    } else if (type === 'response.tool_call.started') {
      const call = message.tool_call as { id?: unknown; name?: unknown } | undefined;
      if (typeof call?.id !== 'string' || typeof call.name !== 'string' || !MANAGED_LONG_TOOLS.has(call.name)) return;
      tools.add(call.id);
      if (tools.size === 1) options.toolsRunning(true);
    } else if (type === 'response.tool_call.completed') {
      const call = message.tool_call as { id?: unknown } | undefined;
      if (typeof call?.id !== 'string' || !tools.delete(call.id)) return;
      if (tools.size === 0) options.toolsRunning(false);
    } else if (type === 'response.done') {
      const response = message.response as { id?: unknown } | undefined;
      if (current !== null && response?.id !== current) return;
      current = null;
      options.setState('listening');
    } else if (type === 'error') {
      const error = message.error as { fatal?: unknown } | undefined;
      if (error?.fatal !== false) throw new Failed(MANAGED_PROVIDER_FAILED);
    }
  }

  socket.onmessage = (event: MessageEvent) => {
    if (torn) return;
    let message: unknown;
    try {
      message = JSON.parse(String(event.data));
    } catch {
      return failed(MANAGED_FAILED);
    }
    if (typeof message !== 'object' || message === null) return;
    handle(message as Record<string, unknown>).catch((error: unknown) =>
      failed(error instanceof Failed ? error.message : MANAGED_FAILED)
    );
  };
  socket.onerror = () => failed(MANAGED_FAILED);
  socket.onclose = () => {
    teardown();
    if (!cancelled) options.setState('ended');
  };

  return {
    cancelResponse() {
      if (socket.readyState === SOCKET_OPEN) socket.send(JSON.stringify({ type: 'response.cancel' }));
    },
    close() {
      cancelled = true;
      teardown();
    }
  };
}
