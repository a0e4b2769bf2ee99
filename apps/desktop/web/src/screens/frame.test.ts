import { describe, expect, it, vi } from "vitest";

import { desktopApi, IpcFailure } from "../api";
import { FakeBridge, reject } from "../test/fakeBridge";
import { accountSummary } from "./accountSummary";
import { errorText, loadStartup, nextFrame, readCliStatus, readUpdateStatus } from "./frame";
import { keyedByProfile } from "../store/daemonCache";
import { signInStatus } from "./signin/signInController";

const offline = reject({ kind: "DaemonOffline", message: "no socket" });
const update = {
  current: "0.3.11",
  latest: null,
  state: "upToDate",
  channel: "manual",
  upgrade_hint: null,
  checked_at: null,
};

describe("start-up loads", () => {
  it.each([
    [
      "all answer",
      {},
      { appVersion: "0.3.11", conn: { state: "Online", version: "0.3.11" }, daemonHealth: { kind: "stopBlocked" } },
    ],
    ["app_version fails", { app_version: reject("refused") }, { appVersion: null }],
    ["connection_status fails", { connection_status: offline }, { conn: { state: "Offline" } }],
    ["daemon_health fails", { daemon_health: offline }, { daemonHealth: { kind: "healthy" } }],
    [
      "the shell refuses all",
      { app_version: reject("x"), connection_status: reject("x"), daemon_health: reject("x") },
      { appVersion: null, conn: { state: "Offline" }, daemonHealth: { kind: "healthy" } },
    ],
  ])("%s", async (_name, failing, want) => {
    new FakeBridge({
      app_version: "0.3.11",
      connection_status: { state: "Online", version: "0.3.11" },
      daemon_health: { kind: "stopBlocked" },
      ...failing,
    }).install();
    await expect(loadStartup(desktopApi)).resolves.toMatchObject(want);
  });

  it("falls back on everything without the bridge", async () => {
    await expect(loadStartup(desktopApi)).resolves.toEqual({
      appVersion: null,
      conn: { state: "Offline" },
      daemonHealth: { kind: "healthy" },
    });
  });

  it.each([
    ["both answer", {}, { cliVersion: "0.3.11", cliResolution: { terminal: "x" } }],
    ["cli_version fails", { cli_version: reject("x") }, { cliVersion: null, cliResolution: { terminal: "x" } }],
    ["cli_resolution fails", { cli_resolution: reject("x") }, { cliVersion: "0.3.11", cliResolution: null }],
    ["no tool", { cli_version: null }, { cliVersion: null, cliResolution: { terminal: "x" } }],
  ])("CLI status: %s", async (_name, failing, want) => {
    new FakeBridge({ cli_version: "0.3.11", cli_resolution: { terminal: "x" }, ...failing }).install();
    await expect(readCliStatus(desktopApi)).resolves.toEqual(want);
  });

  it.each([
    ["answers", update, update],
    ["fails", offline, null],
  ])("update status %s", async (_name, answer, want) => {
    new FakeBridge({ update_status: answer }).install();
    await expect(readUpdateStatus(desktopApi)).resolves.toEqual(want);
  });
});

describe("errorText", () => {
  it.each([
    ["IpcFailure", new IpcFailure({ kind: "Host", message: "tmux gone" }), "Host error: tmux gone"],
    ["refusal IpcFailure", new IpcFailure("not allowed"), ""],
    ["Error", new Error("boom"), "boom"],
    ["text", "plain", "plain"],
    ["number", 42, "42"],
  ])("%s", (_name, failure, want) => {
    expect(errorText(failure)).toBe(want);
  });
});

describe("nextFrame", () => {
  it("falls back to a timer without animation frames", async () => {
    vi.stubGlobal("requestAnimationFrame", undefined);
    await expect(nextFrame()).resolves.toBeUndefined();
    vi.unstubAllGlobals();
  });
});

const signedIn = (profile: string, identity: object | null = null) => ({
  profile,
  base_url: "",
  signed_in: true,
  identity,
});

describe("accountSummary", () => {
  it.each([
    ["nobody signed in", [{ profile: "default", base_url: "", signed_in: false }], null],
    [
      "names joined",
      [signedIn("default", { first_name: "Ada", last_name: "Lovelace", handle: "ada", email: "a@x.io" })],
      { profile: "default", name: "Ada Lovelace", handle: "@ada", email: "a@x.io" },
    ],
    [
      "one name part",
      [signedIn("default", { last_name: " Lovelace ", handle: "" })],
      { name: "Lovelace", handle: "default" },
    ],
    ["handle as name", [signedIn("default", { handle: "ada" })], { name: "@ada", handle: "@ada", email: "" }],
    ["email as handle", [signedIn("default", { email: "a@x.io" })], { name: "Tavlo account", handle: "a@x.io" }],
    ["no identity at all", [signedIn("work")], { profile: "work", name: "Tavlo account", handle: "work", email: "" }],
    [
      "first signed-in in list order",
      [
        { profile: "a", base_url: "", signed_in: false },
        signedIn("b", { handle: "bee" }),
        signedIn("c", { handle: "sea" }),
      ],
      { profile: "b", handle: "@bee" },
    ],
  ])("%s", (_name, accounts, want) => {
    const got = accountSummary(accounts);
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });
});

describe("account list", () => {
  it("keeps the daemon's order, a later entry of a profile winning", () => {
    const list = Object.values(
      keyedByProfile([
        signedIn("a"),
        { profile: "b", base_url: "", signed_in: false },
        { profile: "a", base_url: "u", signed_in: false },
      ]),
    );
    expect(list.map((a) => [a.profile, a.base_url])).toEqual([
      ["a", "u"],
      ["b", ""],
    ]);
  });
  it.each([
    ["not read", false, [], "loading"],
    ["not read yet, a stored account signed in", false, [signedIn("x")], "loading"],
    ["empty", true, [], "signedOut"],
    ["only signed-out accounts", true, [{ profile: "default", base_url: "", signed_in: false }], "signedOut"],
    ["one signed in", true, [signedIn("x")], "signedIn"],
  ])("status when %s", (_name, hydrated, list, want) => {
    expect(signInStatus(hydrated, list)).toBe(want);
  });
});
