import { describe, expect, it, vi } from "vitest";

import { IpcFailure } from "../../api";
import type { SignInEvent, SignInResult } from "../../bindings";
import { deferred } from "../../test/deferred";
import {
  deleteLocalDataQuestion,
  deviceCodeText,
  signInErrorText,
  signInPhaseFromEvent,
  SignInFlow,
  type SignInPhase,
} from "./signInFlow";

describe("signInErrorText", () => {
  const cannotMint =
    "Browser sign-in reached Tavlo, but this server cannot mint a Zarn API key yet. Use API key sign-in for now.";
  const noMinting =
    "Browser sign-in reached Tavlo, but API-key minting is not available on this server right now. Use API key sign-in for now.";
  it.each([
    ["doesn't support keyless", "Upstream: this server doesn't support keyless sign-in", cannotMint],
    ["does not support keyless", "  the server does not support keyless sign-in yet ", cannotMint],
    ["not available right now", "Desktop sign-in isn't available on this server right now.", noMinting],
    ["not configured", "sign-in isn't configured on this server yet", noMinting],
    ["any other text, trimmed", "  sign-in is already in progress \n", "sign-in is already in progress"],
    ["empty", "", "Sign-in failed. Try again or use API key sign-in."],
    ["blanks only", " \t ", "Sign-in failed. Try again or use API key sign-in."],
  ])("%s", (_name, text, want) => {
    expect(signInErrorText(text)).toBe(want);
  });
});

describe("signInPhaseFromEvent", () => {
  const waitingWithUrl: SignInPhase = { kind: "waitingForBrowser", url: "http://127.0.0.1:9/authorize" };
  it.each<[string, SignInPhase, SignInEvent, SignInPhase]>([
    [
      "browserUrl",
      { kind: "openingBrowser" },
      { kind: "browserUrl", url: "http://a/b", opened: false },
      { kind: "waitingForBrowser", url: "http://a/b" },
    ],
    ["waitingForBrowser keeps the url", waitingWithUrl, { kind: "waitingForBrowser" }, waitingWithUrl],
    [
      "waitingForBrowser without a url before",
      { kind: "openingBrowser" },
      { kind: "waitingForBrowser" },
      { kind: "waitingForBrowser" },
    ],
    [
      "deviceCode",
      { kind: "openingBrowser" },
      { kind: "deviceCode", verification_url: "http://v", user_code: "AB-CD" },
      { kind: "error", message: deviceCodeText },
    ],
    ["minting", waitingWithUrl, { kind: "minting" }, { kind: "minting" }],
    [
      "signedIn with a handle",
      { kind: "minting" },
      { kind: "signedIn", handle: "ada" },
      { kind: "signedIn", handle: "ada" },
    ],
    ["signedIn without one", { kind: "minting" }, { kind: "signedIn", handle: "" }, { kind: "signedIn" }],
  ])("%s", (_name, phase, event, want) => {
    expect(signInPhaseFromEvent(phase, event)).toEqual(want);
  });
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function fixture(confirmAnswer = true) {
  const signIns: ReturnType<typeof deferred<SignInResult>>[] = [];
  const adds: ReturnType<typeof deferred<null>>[] = [];
  const order: string[] = [];
  const api = {
    signIn: vi.fn(() => {
      signIns.push(deferred<SignInResult>());
      return signIns.at(-1)!.promise;
    }),
    cancelSignIn: vi.fn(() => Promise.reject(new IpcFailure({ kind: "Conflict", message: "nothing to cancel" }))),
    addAccount: vi.fn(() => {
      adds.push(deferred<null>());
      return adds.at(-1)!.promise;
    }),
    signOutAccount: vi.fn(() => {
      order.push("sign_out_account");
      return Promise.reject(new IpcFailure({ kind: "DaemonOffline", message: "x" }));
    }),
    deleteLocalAccountData: vi.fn(() => {
      order.push("delete_local_account_data");
      return Promise.resolve(null);
    }),
  };
  const cache = {
    hydrateAccounts: vi.fn(() => {
      order.push("hydrateAccounts");
      return Promise.resolve();
    }),
    clearLocalAccountState: vi.fn(() => order.push("clearLocalAccountState")),
  };
  const confirm = vi.fn((_question: string) => confirmAnswer);
  const flow = new SignInFlow(api, () => cache, confirm);
  const phases: SignInPhase[] = [];
  flow.subscribe(() => phases.push(flow.getPhase()));
  return { flow, api, cache, signIns, adds, order, confirm, phases };
}

const result = (handle: string, profile = "default"): SignInResult => ({ profile, base_url: "https://t", handle });

describe("SignInFlow", () => {
  it("a browser sign-in: opening, the events of its attempt, then signed in and the list read again", async () => {
    const f = fixture();
    const done = f.flow.browserSignIn();
    expect(f.api.signIn).toHaveBeenCalledWith("default", "", false);
    expect(f.flow.attempt).toBe(1);
    f.flow.onEvent({ kind: "browserUrl", url: "http://127.0.0.1:5/x", opened: true });
    f.flow.onEvent({ kind: "waitingForBrowser" });
    f.flow.onEvent({ kind: "minting" });
    f.signIns[0]!.resolve(result("ada"));
    await done;
    expect(f.phases).toEqual([
      { kind: "openingBrowser" },
      { kind: "waitingForBrowser", url: "http://127.0.0.1:5/x" },
      { kind: "waitingForBrowser", url: "http://127.0.0.1:5/x" },
      { kind: "minting" },
      { kind: "signedIn", handle: "ada" },
    ]);
    expect(f.flow.attempt).toBe(0);
    expect(f.cache.hydrateAccounts).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an empty handle shows the profile", result("", "default"), { kind: "signedIn", handle: "default" }],
    ["neither handle nor profile", result("", ""), { kind: "signedIn" }],
  ])("%s", async (_name, answer, want) => {
    const f = fixture();
    const done = f.flow.browserSignIn();
    f.signIns[0]!.resolve(answer);
    await done;
    expect(f.flow.getPhase()).toEqual(want);
  });

  it("a failure gives the error phase with its mapped text", async () => {
    const f = fixture();
    const done = f.flow.browserSignIn();
    f.signIns[0]!.reject(new IpcFailure({ kind: "Upstream", message: "server doesn't support keyless sign-in" }));
    await done;
    expect(f.flow.getPhase()).toEqual({ kind: "error", message: signInErrorText("doesn't support keyless sign-in") });
    expect(f.flow.attempt).toBe(0);
    expect(f.cache.hydrateAccounts).not.toHaveBeenCalled();
  });

  it("each browser sign-in takes the next attempt number", async () => {
    const f = fixture();
    const first = f.flow.browserSignIn();
    f.signIns[0]!.reject(new IpcFailure({ kind: "Internal", message: "x" }));
    await first;
    void f.flow.browserSignIn();
    expect(f.flow.attempt).toBe(2);
    f.flow.cancel();
    void f.flow.browserSignIn();
    expect(f.flow.attempt).toBe(3);
  });

  it("cancel while waiting: signed out at once; the attempt's late failure and events change nothing", async () => {
    const f = fixture();
    const done = f.flow.browserSignIn();
    f.flow.onEvent({ kind: "browserUrl", url: "http://127.0.0.1:5/x", opened: true });
    f.flow.cancel();
    expect(f.flow.getPhase()).toEqual({ kind: "idle" });
    expect(f.api.cancelSignIn).toHaveBeenCalledTimes(1);
    f.flow.onEvent({ kind: "minting" });
    f.signIns[0]!.reject(new IpcFailure({ kind: "Conflict", message: "sign-in was cancelled" }));
    await done;
    await flush();
    expect(f.flow.getPhase()).toEqual({ kind: "idle" });
  });

  it("an older attempt's result is dropped once a newer one runs", async () => {
    const f = fixture();
    const first = f.flow.browserSignIn();
    f.flow.cancel();
    const second = f.flow.browserSignIn();
    f.signIns[0]!.resolve(result("old"));
    await first;
    expect(f.flow.getPhase()).toEqual({ kind: "openingBrowser" });
    f.signIns[1]!.resolve(result("new"));
    await second;
    expect(f.flow.getPhase()).toEqual({ kind: "signedIn", handle: "new" });
    expect(f.cache.hydrateAccounts).toHaveBeenCalledTimes(1);
  });

  it("a device code shows its error and ends the attempt in the core, leaving the card usable", async () => {
    const f = fixture();
    const done = f.flow.browserSignIn();
    f.flow.onEvent({ kind: "deviceCode", verification_url: "http://v", user_code: "AB-CD" });
    expect(f.flow.getPhase()).toEqual({ kind: "error", message: deviceCodeText });
    expect(f.flow.attempt).toBe(0);
    expect(f.api.cancelSignIn).toHaveBeenCalledTimes(1);
    // What the core still sends for the ended attempt changes nothing.
    f.flow.onEvent({ kind: "waitingForBrowser" });
    f.signIns[0]!.reject(new IpcFailure({ kind: "Internal", message: "sign-in cancelled" }));
    await done;
    expect(f.flow.getPhase()).toEqual({ kind: "error", message: deviceCodeText });
    // The card can be used again: a new browser attempt starts.
    void f.flow.browserSignIn();
    expect(f.flow.getPhase()).toEqual({ kind: "openingBrowser" });
    expect(f.flow.attempt).toBe(2);
  });

  it("events with no attempt in flight are ignored", () => {
    const f = fixture();
    f.flow.onEvent({ kind: "browserUrl", url: "http://x", opened: false });
    f.flow.onEvent({ kind: "signedIn", handle: "x" });
    expect(f.phases).toEqual([]);
  });

  it("the API key form retires a browser attempt and saves the account", async () => {
    const f = fixture();
    const browser = f.flow.browserSignIn();
    const save = f.flow.apiKeySubmit("work", "", "tvl_user_abc");
    expect(f.api.addAccount).toHaveBeenCalledWith("work", "", "tvl_user_abc");
    expect(f.flow.getPhase()).toEqual({ kind: "minting" });
    f.flow.onEvent({ kind: "browserUrl", url: "http://late", opened: true });
    f.signIns[0]!.reject(new IpcFailure({ kind: "Upstream", message: "cancelled" }));
    await browser;
    expect(f.flow.getPhase()).toEqual({ kind: "minting" });
    f.adds[0]!.resolve(null);
    await save;
    expect(f.flow.getPhase()).toEqual({ kind: "signedIn" });
    expect(f.cache.hydrateAccounts).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["add_account fails", "add", "Upstream", "invalid user key"],
    ["reading the list afterwards fails", "hydrate", "DaemonOffline", "Daemon offline: gone"],
  ])("API key: %s gives the error phase", async (_name, failing, _kind, want) => {
    const f = fixture();
    if (failing === "hydrate")
      f.cache.hydrateAccounts.mockRejectedValueOnce(new IpcFailure({ kind: "DaemonOffline", message: "gone" }));
    const save = f.flow.apiKeySubmit("default", "", "k");
    if (failing === "add") f.adds[0]!.reject(new IpcFailure({ kind: "Upstream", message: "invalid user key" }));
    else f.adds[0]!.resolve(null);
    await save;
    expect(f.flow.getPhase()).toEqual({ kind: "error", message: want });
  });

  it("retry returns to signed out without a new attempt", () => {
    const f = fixture();
    f.flow.onEvent({ kind: "minting" });
    f.flow.retry();
    expect(f.flow.getPhase()).toEqual({ kind: "idle" });
    expect(f.api.signIn).not.toHaveBeenCalled();
  });

  it("sign out: default signed out (its failure ignored), caches cleared, idle, list read again", async () => {
    const f = fixture();
    await f.flow.signOut();
    expect(f.api.signOutAccount).toHaveBeenCalledWith("default");
    expect(f.order).toEqual(["sign_out_account", "clearLocalAccountState", "hydrateAccounts"]);
    expect(f.flow.getPhase()).toEqual({ kind: "idle" });
  });

  it("delete local data asks first", async () => {
    const f = fixture();
    await f.flow.deleteLocalData();
    expect(f.confirm).toHaveBeenCalledWith(
      'Delete local data for "default"? This removes local account metadata, rooms, peers, and caches from this device. It does not delete your Tavlo account.',
    );
    expect(deleteLocalDataQuestion("default")).toBe(f.confirm.mock.calls[0]![0]);
    expect(f.order).toEqual(["delete_local_account_data", "clearLocalAccountState", "hydrateAccounts"]);
  });

  it("declining the delete confirmation calls nothing", async () => {
    const f = fixture(false);
    await f.flow.deleteLocalData();
    expect(f.order).toEqual([]);
    expect(f.phases).toEqual([]);
  });

  it("going away cancels an attempt in flight, and only then", async () => {
    const f = fixture();
    f.flow.dispose();
    expect(f.api.cancelSignIn).not.toHaveBeenCalled();
    const done = f.flow.browserSignIn();
    f.flow.dispose();
    expect(f.api.cancelSignIn).toHaveBeenCalledTimes(1);
    f.signIns[0]!.resolve(result("late"));
    await done;
    expect(f.flow.getPhase()).toEqual({ kind: "openingBrowser" });
  });
});
