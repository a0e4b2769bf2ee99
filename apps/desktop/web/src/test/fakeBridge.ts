// A stand-in for the bridge that the shell injects into the page: answers
// commands from a table, records every call and delivers events to the
// page's listeners.

type Answer = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A command's answer that rejects with `value` (an IpcError, or the shell's text). */
export function reject(value: unknown): Answer {
  return () => Promise.reject(value);
}

export class FakeBridge {
  readonly calls: Call[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly callbacks = new Map<number, (message: unknown) => void>();
  private readonly listeners: { event: string; handler: number; id: number }[] = [];
  private nextId = 1;

  constructor(answers: Record<string, Answer | unknown> = {}) {
    for (const [cmd, answer] of Object.entries(answers)) this.on(cmd, answer);
  }

  /** Answers `cmd` with a function of its arguments, or with a fixed value. */
  on(cmd: string, answer: Answer | unknown): this {
    this.answers.set(cmd, typeof answer === "function" ? (answer as Answer) : () => answer);
    return this;
  }

  install(): this {
    window.__ZARN_IPC__ = this;
    return this;
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (cmd === "plugin:event|listen") {
      const id = this.nextId++;
      this.listeners.push({ event: args.event as string, handler: args.handler as number, id });
      return Promise.resolve(id);
    }
    if (cmd === "plugin:event|unlisten") {
      const at = this.listeners.findIndex((l) => l.id === args.eventId);
      if (at >= 0) this.listeners.splice(at, 1);
      return Promise.resolve(null);
    }
    const answer = this.answers.get(cmd);
    if (!answer) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(answer(args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  transformCallback(callback: (message: unknown) => void): number {
    const id = this.nextId++;
    this.callbacks.set(id, callback);
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  /** Delivers an event to every listener of `event`, as the shell does. */
  emit(event: string, payload: unknown): void {
    for (const l of this.listeners.filter((x) => x.event === event))
      this.callbacks.get(l.handler)?.({ event, id: l.id, payload });
  }

  listening(event: string): number {
    return this.listeners.filter((l) => l.event === event).length;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}

/**
 * What the launch screen reads at start from a daemon that is online, with no
 * command-line tool and no update state, holding `accounts`.
 */
export function launchScreenAnswers(accounts: unknown = []): Record<string, unknown> {
  return {
    app_version: "0.3.11",
    connection_status: { state: "Online", version: "0.3.11" },
    daemon_health: { kind: "healthy" },
    cli_version: null,
    cli_resolution: reject("x"),
    update_status: reject("x"),
    accounts,
    whoami: reject("x"),
  };
}
