import { describe, expect, it } from "vitest";

import { desktopApi, describeIpcError, IpcFailure, onConnEvent } from "./api";
import { commands, infallibleCommands } from "./bindings";
import { FakeBridge, reject } from "./test/fakeBridge";

describe("describeIpcError", () => {
  it.each([
    ["NotFound", { kind: "NotFound" }, "Peer not found."],
    ["NotRunning", { kind: "NotRunning", message: "p/s" }, "Peer has no running worker: p/s"],
    ["DaemonOffline", { kind: "DaemonOffline", message: "no socket" }, "Daemon offline: no socket"],
    ["Startup", { kind: "Startup", message: "spawn" }, "Startup failed: spawn"],
    ["Host", { kind: "Host", message: "tmux" }, "Host error: tmux"],
    ["Conflict", { kind: "Conflict", message: "already running" }, "already running"],
    ["Upstream", { kind: "Upstream", message: "502 from Tavlo" }, "502 from Tavlo"],
    ["Internal", { kind: "Internal", message: "bad json" }, "Internal error: bad json"],
    ["unknown kind", { kind: "Weird", message: "x" }, ""],
    ["shell refusal text", "Command x not allowed by ACL", ""],
    ["null", null, ""],
  ])("%s", (_name, err, text) => {
    expect(describeIpcError(err)).toBe(text);
  });
});

describe("result objects", () => {
  it.each([
    ["success", () => [{ profile: "default" }], { status: "ok", data: [{ profile: "default" }] }],
    [
      "IpcError",
      reject({ kind: "Upstream", message: "down" }),
      { status: "error", error: { kind: "Upstream", message: "down" } },
    ],
    [
      "shell refusal",
      reject("Command accounts not allowed by ACL"),
      { status: "error", error: "Command accounts not allowed by ACL" },
    ],
  ])("%s", async (_name, answer, want) => {
    new FakeBridge({ accounts: answer }).install();
    await expect(commands.accounts()).resolves.toEqual(want);
  });

  it("rethrows an exception raised in the page", async () => {
    await expect(commands.accounts()).rejects.toThrow("the zarn bridge is not available");
  });

  it("resolves a null success value as data", async () => {
    new FakeBridge({ usage_active_block: null }).install();
    await expect(commands.usageActiveBlock()).resolves.toEqual({ status: "ok", data: null });
  });
});

describe("desktopApi", () => {
  it("has one function per command, under the binding names", () => {
    expect(Object.keys(desktopApi).sort()).toEqual(Object.keys(commands).sort());
    expect(Object.keys(desktopApi)).toHaveLength(86);
  });

  it.each([
    ["NotFound without message", { kind: "NotFound" }, "Peer not found."],
    ["Conflict as its message", { kind: "Conflict", message: "in use" }, "in use"],
    ["Upstream as its message", { kind: "Upstream", message: "timeout" }, "timeout"],
    ["DaemonOffline", { kind: "DaemonOffline", message: "gone" }, "Daemon offline: gone"],
    ["shell refusal", "Command peer_status not allowed by ACL", ""],
  ])("throws IpcFailure for %s", async (_name, err, message) => {
    new FakeBridge({ peer_status: reject(err) }).install();
    const failure = await desktopApi.peerStatus({ profile: "p", scope: "s", handle: "o/h" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(IpcFailure);
    expect((failure as IpcFailure).name).toBe("IpcFailure");
    expect((failure as IpcFailure).message).toBe(message);
    expect((failure as IpcFailure).err).toEqual(err);
  });

  it("returns the data of a success", async () => {
    new FakeBridge({ connection_status: { state: "Online", version: "0.3.11" } }).install();
    await expect(desktopApi.connectionStatus()).resolves.toEqual({ state: "Online", version: "0.3.11" });
  });

  it("reports a page without the bridge as an offline daemon", async () => {
    const failure = await desktopApi.accounts().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(IpcFailure);
    expect((failure as IpcFailure).err).toEqual({
      kind: "DaemonOffline",
      message: "Error: the zarn bridge is not available",
    });
    expect((failure as IpcFailure).message).toBe("Daemon offline: Error: the zarn bridge is not available");
  });

  it("passes a bare-value command's promise unchanged", async () => {
    await expect(desktopApi.appVersion()).rejects.not.toBeInstanceOf(IpcFailure);
    await expect(desktopApi.appVersion()).rejects.toThrow("the zarn bridge is not available");
    new FakeBridge({ cli_version: null, app_version: reject("Command app_version not allowed by ACL") }).install();
    await expect(desktopApi.cliVersion()).resolves.toBeNull();
    await expect(desktopApi.appVersion()).rejects.toBe("Command app_version not allowed by ACL");
  });

  it("unwraps every command but the generated set of those that cannot fail", async () => {
    new FakeBridge().install();
    const bare = new Set<string>(infallibleCommands);
    expect(bare.size).toBe(9);
    const api = desktopApi as unknown as Record<string, () => Promise<unknown>>;
    for (const name of Object.keys(commands)) {
      const failure = await api[name]!().catch((e: unknown) => e);
      if (bare.has(name)) expect(failure, name).toMatch(/^Command [a-z_]+ not found$/);
      else expect(failure, name).toBeInstanceOf(IpcFailure);
    }
  });

  it.each([
    ["no arguments", () => desktopApi.accounts(), "accounts", {}],
    ["installCli default scope", () => desktopApi.installCli(), "install_cli", { scope: "userLocal" }],
    [
      "camelCase keys in order",
      () => desktopApi.chatHistory({ profile: "p", scope: "s", handle: "o/h" }, "c1", 2, 50),
      "chat_history",
      { target: { profile: "p", scope: "s", handle: "o/h" }, chatId: "c1", page: 2, pageSize: 50 },
    ],
    [
      "records keep their own keys",
      () => desktopApi.roomMessages("default", "c1", { page: 1, page_size: 20, message_type: "chat", since: "" }),
      "room_messages",
      { profile: "default", chatId: "c1", query: { page: 1, page_size: 20, message_type: "chat", since: "" } },
    ],
    ["window background", () => desktopApi.setWindowBackground(true), "set_window_background", { dark: true }],
  ])("sends %s", async (_name, call, cmd, args) => {
    const bridge = new FakeBridge().on(cmd, null).install();
    await call().catch(() => {});
    expect(bridge.calls).toEqual([{ cmd, args }]);
    expect(Object.keys(bridge.calls[0]!.args)).toEqual(Object.keys(args));
  });
});

describe("events", () => {
  it("hands the payload alone to the callback and stops on unlisten", async () => {
    const bridge = new FakeBridge().install();
    const seen: unknown[] = [];
    const unlisten = await onConnEvent((status) => seen.push(status));
    expect(bridge.callsOf("plugin:event|listen")[0]!.args).toMatchObject({
      event: "conn-event",
      target: { kind: "Any" },
    });
    bridge.emit("conn-event", { state: "Online", version: "0.3.11" });
    await unlisten();
    bridge.emit("conn-event", { state: "Offline" });
    expect(seen).toEqual([{ state: "Online", version: "0.3.11" }]);
    expect(bridge.listening("conn-event")).toBe(0);
  });
});
