// Frames of the live-call socket: JSON text frames of base64 μ-law towards the client, bare
// base64 packets from the microphone, and the playback schedule of each track.

export type Track = 'inbound' | 'outbound';

/** 384 ms of audio at 8000 Hz; longer frames are not played. */
export const MAX_FRAME_BYTES = 3072;
/** A track is never scheduled further ahead of the context's clock than this. */
export const MAX_AHEAD_S = 0.35;
/** The lead given to a track whose playhead has fallen behind the clock. */
export const UNDERRUN_LEAD_S = 0.06;

export interface AudioFrame {
  track: Track;
  bytes: Uint8Array;
}

/** The audio of one received message, or null for anything that is not a usable frame. */
export function readAudioFrame(data: unknown): AudioFrame | null {
  if (typeof data !== 'string') return null;
  let frame: unknown;
  try {
    frame = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof frame !== 'object' || frame === null) return null;
  const { track, payload } = frame as Record<string, unknown>;
  if ((track !== 'inbound' && track !== 'outbound') || typeof payload !== 'string') return null;
  const bytes = decodeBase64(payload);
  if (bytes === null || bytes.length === 0 || bytes.length > MAX_FRAME_BYTES) return null;
  return { track, bytes };
}

function decodeBase64(text: string): Uint8Array | null {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Standard base64 with padding: 216 characters for a 160-byte packet. */
export function encodeBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
  return btoa(binary);
}

/**
 * When a frame of a track starts playing, in context seconds, or null when the track is
 * already scheduled too far ahead and the frame is dropped.
 */
export function frameStart(now: number, playhead: number): number | null {
  if (playhead - now > MAX_AHEAD_S) return null;
  return playhead < now ? now + UNDERRUN_LEAD_S : playhead;
}

/**
 * The socket address of a listen answer's `path`: resolved against the answer's own URL, on
 * wss: when that is https: (or already wss:) and ws: otherwise. Throws when `path` cannot be
 * resolved.
 */
export function socketUrl(path: string, responseUrl: string): string {
  const url = new URL(path, responseUrl);
  if (url.host === '') throw new TypeError(`no host in ${url.href}`);
  // Built as text: the protocol setter ignores a change between special and other schemes.
  return `${url.protocol === 'https:' || url.protocol === 'wss:' ? 'wss:' : 'ws:'}//${url.host}${url.pathname}${url.search}`;
}
