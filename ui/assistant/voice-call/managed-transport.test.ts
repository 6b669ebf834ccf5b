import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserTimers } from '#service/timers.ts';
import type { CallState } from './call-status';
import {
  MANAGED_FAILED,
  MANAGED_PROVIDER_FAILED,
  MANAGED_TIMED_OUT,
  runManagedTransport,
  type ManagedEnvironment
} from './managed-transport';
import { RELAY_UNREACHABLE } from './relay';

const HOST = 'a=candidate:1 1 udp 2122260223 192.168.1.5 54400 typ host';
const RELAY = 'a=candidate:3 1 udp 41885439 203.0.113.7 3478 typ relay raddr 0.0.0.0 rport 0';

class FakePeer extends EventTarget {
  connectionState = 'new';
  iceGatheringState = 'complete';
  localDescription: { sdp: string } | null = null;
  remote: unknown = null;
  closed = false;
  tracks = 0;
  ontrack: unknown = null;
  onconnectionstatechange: (() => void) | null = null;
  constructor(
    readonly config: RTCConfiguration,
    readonly sdp: string
  ) {
    super();
  }
  addTrack() {
    this.tracks += 1;
  }
  async createOffer() {
    return { type: 'offer', sdp: this.sdp };
  }
  async setLocalDescription(offer: { sdp: string }) {
    this.localDescription = offer;
  }
  async setRemoteDescription(answer: unknown) {
    this.remote = answer;
  }
  close() {
    this.closed = true;
  }
  connect(state: string) {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
}

class FakeSocket {
  readyState = 1;
  sent: string[] = [];
  onmessage: ((event: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.readyState = 3;
  }
  message(payload: unknown) {
    this.onmessage?.({ data: JSON.stringify(payload) });
  }
}

function transport(offers: string[]) {
  const socket = new FakeSocket();
  const peers: FakePeer[] = [];
  const states: [CallState, string | undefined][] = [];
  const failures: string[] = [];
  const tools: boolean[] = [];
  const track = { kind: 'audio' };
  const environment: ManagedEnvironment = {
    createPeer: (config) => {
      const peer = new FakePeer(config, offers[Math.min(peers.length, offers.length - 1)]);
      peers.push(peer);
      return peer as unknown as RTCPeerConnection;
    },
    audioElement: () => ({ play: async () => {}, pause: () => {}, srcObject: null }) as unknown as HTMLAudioElement,
    timers: browserTimers
  };
  const managed = runManagedTransport({
    environment,
    url: 'ws://127.0.0.1:9/api/managed-call?ticket=t',
    openSocket: () => socket as unknown as WebSocket,
    microphone: { getAudioTracks: () => [track] } as unknown as MediaStream,
    setState: (state, caption) => states.push([state, caption]),
    fail: (message) => failures.push(message),
    toolsRunning: (running) => tools.push(running)
  });
  return { socket, peers, states, failures, tools, managed };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the managed transport', () => {
  it('offers once the config arrives, connects, and follows the voice service', async () => {
    const t = transport([`v=0\r\n${HOST}`]);
    t.socket.message({ type: 'webrtc.config', ice_servers: [{ urls: 'stun:x' }], ice_transport_policy: 'all' });
    await settle();
    expect(t.peers).toHaveLength(1);
    expect(t.peers[0].config).toEqual({ iceServers: [{ urls: 'stun:x' }], iceTransportPolicy: 'all' });
    expect(t.peers[0].tracks).toBe(1);
    expect(JSON.parse(t.socket.sent[0])).toEqual({ type: 'webrtc.offer', sdp: `v=0\r\n${HOST}` });
    t.socket.message({ type: 'webrtc.config', ice_servers: [], ice_transport_policy: 'all' });
    await settle();
    expect(t.peers).toHaveLength(1);

    t.socket.message({ type: 'webrtc.answer', sdp: 'v=0 answer' });
    await settle();
    expect(t.peers[0].remote).toEqual({ type: 'answer', sdp: 'v=0 answer' });
    t.peers[0].connect('connected');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.failures).toEqual([]);

    t.socket.message({
      type: 'conversation.item.input_audio_transcription.completed',
      transcript: 'When do you open?'
    });
    t.socket.message({ type: 'response.created', response: { id: 'r1' } });
    t.socket.message({ type: 'response.output_audio_transcript.delta', delta: 'We open ', response_id: 'r1' });
    t.socket.message({ type: 'response.output_audio_transcript.delta', delta: 'IGNORED', response_id: 'r0' });
    t.socket.message({ type: 'response.output_audio_transcript.delta', delta: 'at nine.', response_id: 'r1' });
    t.socket.message({ type: 'response.tool_call.started', tool_call: { id: 'c1', name: 'searchSource' } });
    t.socket.message({ type: 'response.tool_call.started', tool_call: { id: 'c2', name: 'sendText' } });
    t.socket.message({ type: 'response.tool_call.completed', tool_call: { id: 'c1' } });
    t.socket.message({ type: 'error', error: { fatal: false, message: 'slow' } });
    t.socket.message({ type: 'response.done', response: { id: 'r0' } });
    t.socket.message({ type: 'response.done', response: { id: 'r1' } });
    await settle();
    expect(t.states).toEqual([
      ['listening', undefined],
      ['thinking', 'When do you open?'],
      ['thinking', ''],
      ['speaking', 'We open '],
      ['speaking', 'We open at nine.'],
      ['listening', undefined]
    ]);
    expect(t.tools).toEqual([true, false]);
    expect(t.failures).toEqual([]);

    t.managed.cancelResponse();
    expect(JSON.parse(t.socket.sent.at(-1)!)).toEqual({ type: 'response.cancel' });
    t.socket.onclose?.();
    expect(t.states.at(-1)).toEqual(['ended', undefined]);
    expect(t.peers[0].closed).toBe(true);
  });

  it('rebuilds the peer connection once when the relay policy finds no relay candidate, then fails', async () => {
    const t = transport([`v=0\r\n${HOST}`]);
    t.socket.message({ type: 'webrtc.config', ice_servers: [], ice_transport_policy: 'relay' });
    await settle();
    expect(t.peers).toHaveLength(2);
    expect(t.peers.every((peer) => peer.closed)).toBe(true);
    expect(t.socket.sent).toEqual([]);
    expect(t.failures).toEqual([RELAY_UNREACHABLE]);
  });

  it('sends the rebuilt offer when it has a relay candidate', async () => {
    const t = transport([`v=0\r\n${HOST}`, `v=0\r\n${HOST}\r\n${RELAY}`]);
    t.socket.message({ type: 'webrtc.config', ice_servers: [], ice_transport_policy: 'relay' });
    await settle();
    expect(t.peers).toHaveLength(2);
    expect(JSON.parse(t.socket.sent[0]).sdp).toContain('typ relay');
    expect(t.failures).toEqual([]);
  });

  it.each([
    ['a fatal error', { type: 'error', error: { message: 'x' } }, MANAGED_PROVIDER_FAILED],
    ['an answer before any peer connection', { type: 'webrtc.answer', sdp: 'v=0' }, MANAGED_FAILED]
  ])('%s fails the call', async (_, message, text) => {
    const t = transport([`v=0\r\n${HOST}`]);
    t.socket.message(message);
    await settle();
    expect(t.failures).toEqual([text]);
  });

  it('fails when the peer does not connect within 25 s', async () => {
    const t = transport([`v=0\r\n${HOST}`]);
    await vi.advanceTimersByTimeAsync(24_999);
    expect(t.failures).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.failures).toEqual([MANAGED_TIMED_OUT]);
  });
});
