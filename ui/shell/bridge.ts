// The interface's side of the native bridge. The shell defines `window.__QUORBELL__` at document
// start in the top frame; outside the shell the object is absent and every caller falls back to
// a browser behaviour.

/** Named arguments, or a raw byte body (file writing) whose metadata travels in `headers`. */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** What the shell injects. */
export interface NativeBridge {
  invoke(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

/** One delivery of a subscribed event. */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

declare global {
  interface Window {
    __QUORBELL__?: NativeBridge;
  }
}

/** A refusal or failure reported by the shell; `message` is the shell's own string. */
export class BridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'BridgeError';
  }
}

function bridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : (window.__QUORBELL__ ?? undefined);
}

/** True inside the desktop shell. Read on every call: nothing about the shell is cached. */
export function isNative(): boolean {
  return bridge() !== undefined;
}

function asBridgeError(reason: unknown): BridgeError {
  if (reason instanceof BridgeError) return reason;
  if (typeof reason === 'string') return new BridgeError(reason);
  if (reason instanceof Error) return new BridgeError(reason.message);
  return new BridgeError(String(reason));
}

/**
 * Calls a shell operation. Resolves with its JSON result; rejects with a `BridgeError` carrying
 * the shell's rejection string, or with a `BridgeError` when the shell is absent.
 */
export async function invoke<T = unknown>(operation: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  const native = bridge();
  if (!native) throw new BridgeError(`${operation}: the desktop shell is not available`);
  try {
    return (await native.invoke(operation, args, options)) as T;
  } catch (reason) {
    throw asBridgeError(reason);
  }
}

/** Unsubscribes a listener registered with `listen` (the raw operation; prefer the returned function). */
export async function unlisten(event: string, eventId: number): Promise<void> {
  await invoke('plugin:event|unlisten', { event, eventId });
}

/**
 * Subscribes to a shell event. Resolves with a function that ends the subscription; calling it
 * more than once does nothing, and it never rejects (the local callback is gone either way).
 */
export async function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void
): Promise<UnlistenFn> {
  const native = bridge();
  if (!native) throw new BridgeError(`plugin:event|listen: the desktop shell is not available`);
  const callbackId = native.transformCallback((message) => handler(message as BridgeEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
  } catch (error) {
    native.unregisterCallback(callbackId);
    throw error;
  }
  let active = true;
  return async () => {
    if (!active) return;
    active = false;
    native.unregisterCallback(callbackId);
    try {
      await unlisten(event, eventId);
    } catch {
      // The shell drops subscriptions of a document that goes away; nothing is left to undo here.
    }
  };
}
