// The page's side of the shell's bridge, typed: command calls, events, the log
// plugin's page function and window dragging. The generated bindings
// (bindings.ts) call the core only through this module.

interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __ZARN_IPC__?: Bridge;
  }
}

function bridge(): Bridge {
  const b = window.__ZARN_IPC__;
  if (!b) throw new Error("the zarn bridge is not available");
  return b;
}

/**
 * Calls a command. Resolves with its JSON result; rejects with its error value
 * (an IpcError object) or, when the shell refuses the call, a string.
 */
export async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  // A command without arguments still sends an (empty) argument object.
  return (await bridge().invoke(cmd, args ?? {})) as T;
}

export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

/** Hands a record to the core's log through the log plugin. */
export async function log(level: LogLevel, message: string): Promise<void> {
  await invoke("plugin:log|log", { level, message });
}

/** Starts moving the window with the pointer; called from a primary-button press. */
export async function startDragging(): Promise<void> {
  await invoke("plugin:window|start_dragging");
}

/** An event as a listener receives it. */
export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

/** Listen, listen once and emit for one event, for every window. */
export interface EventBinding<T> {
  listen(handler: (event: EventMessage<T>) => void): Promise<Unlisten>;
  once(handler: (event: EventMessage<T>) => void): Promise<Unlisten>;
  emit(payload: T): Promise<void>;
}

async function listen<T>(event: string, handler: (event: EventMessage<T>) => void): Promise<Unlisten> {
  const b = bridge();
  const handlerId = b.transformCallback((message) => handler(message as EventMessage<T>), false);
  let eventId: unknown;
  try {
    eventId = await b.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
  } catch (e) {
    b.unregisterCallback(handlerId);
    throw e;
  }
  return async () => {
    b.unregisterCallback(handlerId);
    await b.invoke("plugin:event|unlisten", { event, eventId });
  };
}

async function once<T>(event: string, handler: (event: EventMessage<T>) => void): Promise<Unlisten> {
  let fired = false;
  let stop: Unlisten | undefined;
  const unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    handler(e);
    if (stop) void stop();
  });
  stop = unlisten;
  if (fired) await unlisten();
  return unlisten;
}

export function defineEvent<T>(name: string): EventBinding<T> {
  return {
    listen: (handler) => listen<T>(name, handler),
    once: (handler) => once<T>(name, handler),
    emit: async (payload) => {
      await bridge().invoke("plugin:event|emit", { event: name, payload });
    },
  };
}
