// What the screens use of the native side: the unwrapped commands, the text of
// an error and the four events they follow. Everything else of the bindings
// stays inside the entry module.

import {
  commands,
  events,
  infallibleCommands,
  type ConnStatus,
  type DaemonHealth,
  type IpcError,
  type Result,
  type SignInEvent,
} from "./bindings";
import type { Unlisten } from "./bridge";

/** The text the page shows for an error value; empty for a value that is no IpcError. */
export function describeIpcError(err: unknown): string {
  if (typeof err !== "object" || err === null) return "";
  const e = err as { kind?: unknown; message?: unknown };
  const message = typeof e.message === "string" ? e.message : String(e.message ?? "");
  switch (e.kind) {
    case "NotFound":
      return "Peer not found.";
    case "NotRunning":
      return `Peer has no running worker: ${message}`;
    case "DaemonOffline":
      return `Daemon offline: ${message}`;
    case "Startup":
      return `Startup failed: ${message}`;
    case "Host":
      return `Host error: ${message}`;
    case "Conflict":
    case "Upstream":
      return message;
    case "Internal":
      return `Internal error: ${message}`;
    default:
      return "";
  }
}

/** A failed command, as the screens see it: `err` holds the error value. */
export class IpcFailure extends Error {
  readonly err: unknown;
  constructor(err: unknown) {
    super(describeIpcError(err));
    this.name = "IpcFailure";
    this.err = err;
  }
}

/** The data of a result object, or an IpcFailure thrown. */
export async function unwrapResult<T>(pending: Promise<Result<T, unknown>>): Promise<T> {
  let result: Result<T, unknown>;
  try {
    result = await pending;
  } catch (e) {
    // Raised inside the page (no bridge, say): reported as an offline daemon.
    const offline: IpcError = { kind: "DaemonOffline", message: String(e) };
    throw new IpcFailure(offline);
  }
  if (result.status === "error") throw new IpcFailure(result.error);
  return result.data;
}

type Commands = typeof commands;

/** The commands without an error value of their own: their promise passes unchanged. */
type BareKey = (typeof infallibleCommands)[number];

type Unwrapped<F> = F extends (...args: infer A) => Promise<Result<infer T, unknown>>
  ? (...args: A) => Promise<T>
  : never;

export type DesktopApi = { [K in Exclude<keyof Commands, BareKey>]: Unwrapped<Commands[K]> } & {
  [K in Exclude<BareKey, "installCli">]: Commands[K];
} & {
  installCli(scope?: Parameters<Commands["installCli"]>[0]): ReturnType<Commands["installCli"]>;
};

function makeDesktopApi(): DesktopApi {
  const api: Record<string, unknown> = {};
  const bare = new Set<string>(infallibleCommands);
  for (const [name, binding] of Object.entries(commands) as [string, (...args: unknown[]) => Promise<unknown>][]) {
    api[name] = bare.has(name)
      ? binding
      : (...args: unknown[]) => unwrapResult(binding(...args) as Promise<Result<unknown, unknown>>);
  }
  api.installCli = (scope: Parameters<Commands["installCli"]>[0] = "userLocal") => commands.installCli(scope);
  return api as DesktopApi;
}

/** The unwrapped command interface of the screens. */
export const desktopApi: DesktopApi = makeDesktopApi();

/** Follows "conn-event" for every window; the callback gets the payload alone. */
export function onConnEvent(callback: (status: ConnStatus) => void): Promise<Unlisten> {
  return events.connEvent.listen((e) => callback(e.payload));
}

/** Follows "daemon-health-event" for every window. */
export function onDaemonHealthEvent(callback: (health: DaemonHealth) => void): Promise<Unlisten> {
  return events.daemonHealthEvent.listen((e) => callback(e.payload));
}

/** Follows "sign-in-event" for every window. */
export function onSignInEvent(callback: (event: SignInEvent) => void): Promise<Unlisten> {
  return events.signInEvent.listen((e) => callback(e.payload));
}

/**
 * Follows "resync-event": events may have been missed (the daemon's stream
 * broke, or the page was too busy to take them), so what they carried must be
 * read again.
 */
export function onResyncEvent(callback: () => void): Promise<Unlisten> {
  return events.resyncEvent.listen(() => callback());
}
