// A stand-in for the shell's bridge object, for unit tests. It records every call, answers from
// per-command handlers (a handler that throws makes the call reject with a string, as the shell
// does) and implements event subscriptions and an in-memory store file.

import type { InvokeArgs, InvokeOptions, NativeBridge } from './bridge';

export type FakeHandler = (args: InvokeArgs | undefined, options: InvokeOptions | undefined) => unknown;

export interface FakeCall {
  command: string;
  args: InvokeArgs | undefined;
  options: InvokeOptions | undefined;
}

export interface FakeBridge {
  readonly calls: FakeCall[];
  /** Names of the commands called so far, in order. */
  commands(): string[];
  /** Adds or replaces the handler of one command. */
  handle(command: string, handler: FakeHandler): void;
  /** Delivers `payload` to every current subscriber of `event`. */
  emit(event: string, payload: unknown): void;
  /** Ids of callbacks registered and not yet unregistered. */
  liveCallbacks(): number[];
  remove(): void;
}

function rejection(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export function installFakeBridge(handlers: Record<string, FakeHandler> = {}): FakeBridge {
  const table = new Map(Object.entries(handlers));
  const calls: FakeCall[] = [];
  const callbacks = new Map<number, (message: unknown) => void>();
  const subscriptions = new Map<number, { event: string; handler: number }>();
  let nextId = 1;

  table.set('plugin:event|listen', (args) => {
    const { event, handler } = args as { event: string; handler: number };
    const eventId = nextId++;
    subscriptions.set(eventId, { event, handler });
    return eventId;
  });
  table.set('plugin:event|unlisten', (args) => {
    subscriptions.delete((args as { eventId: number }).eventId);
    return null;
  });

  const native: NativeBridge = {
    async invoke(command, args, options) {
      calls.push({ command, args, options });
      const handler = table.get(command);
      if (!handler) throw `Command ${command} not found`;
      try {
        return await handler(args, options);
      } catch (reason) {
        throw rejection(reason);
      }
    },
    transformCallback(fn) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    }
  };
  window.__QUORBELL__ = native;

  return {
    calls,
    commands: () => calls.map((call) => call.command),
    handle: (command, handler) => void table.set(command, handler),
    emit(event, payload) {
      for (const [eventId, subscription] of subscriptions) {
        if (subscription.event === event) callbacks.get(subscription.handler)?.({ event, id: eventId, payload });
      }
    },
    liveCallbacks: () => [...callbacks.keys()],
    remove() {
      delete window.__QUORBELL__;
    }
  };
}

export interface FakeStoreFile {
  /** Handlers for the store commands, to pass to `installFakeBridge`. */
  handlers: Record<string, FakeHandler>;
  /** The keys in the shell's memory. */
  memory: Map<string, unknown>;
  /** The keys as last written to disk by `save`. */
  saved(): Record<string, unknown>;
  /** Paths passed to `load`, one entry per call. */
  loads: string[];
}

/** One store file, already saved with `initial`. */
export function fakeStoreFile(initial: Record<string, unknown> = {}): FakeStoreFile {
  const rid = 7;
  const memory = new Map(Object.entries(initial));
  let disk: Record<string, unknown> = { ...initial };
  const loads: string[] = [];
  const checkRid = (args: InvokeArgs | undefined) => {
    if ((args as { rid?: unknown }).rid !== rid) throw 'invalid resource id';
    return args as { rid: number; key: string; value?: unknown };
  };
  return {
    memory,
    loads,
    saved: () => ({ ...disk }),
    handlers: {
      'plugin:store|load': (args) => {
        loads.push((args as { path: string }).path);
        return rid;
      },
      'plugin:store|get': (args) => {
        const { key } = checkRid(args);
        return memory.has(key) ? [memory.get(key), true] : [null, false];
      },
      'plugin:store|set': (args) => {
        const { key, value } = checkRid(args);
        memory.set(key, value);
        return null;
      },
      'plugin:store|delete': (args) => {
        const { key } = checkRid(args);
        memory.delete(key);
        return null;
      },
      'plugin:store|save': (args) => {
        checkRid(args);
        disk = Object.fromEntries(memory);
        return null;
      }
    }
  };
}
