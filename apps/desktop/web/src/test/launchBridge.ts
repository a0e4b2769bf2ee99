// A fake bridge that answers the launch screen's start-up reads, for tests
// that render the whole screen; `over` replaces or adds answers.

import { FakeBridge, reject } from "./fakeBridge";

const offline = reject({ kind: "DaemonOffline", message: "no socket" });

export function launchBridge(over: Record<string, unknown> = {}): FakeBridge {
  return new FakeBridge({
    app_version: "0.3.11",
    connection_status: { state: "Online", version: "0.3.11" },
    daemon_health: { kind: "healthy" },
    cli_version: null,
    cli_resolution: offline,
    update_status: offline,
    accounts: [{ profile: "default", base_url: "", signed_in: true, identity: null }],
    whoami: offline,
    daemon_autostart_status: { enabled: false, supported: true, reason: null },
    ...over,
  }).install();
}

/** A promise and the functions that settle it, for answers a test releases by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    fail = rej;
  });
  return { promise, resolve, fail };
}
