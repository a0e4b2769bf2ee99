import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";

import type { AccountInfo } from "../../bindings";
import { createDaemonCacheStore, daemonCacheKey } from "../../store/daemonCache";
import { deferred } from "../../test/deferred";
import { FakeBridge, launchScreenAnswers, reject } from "../../test/fakeBridge";
import { PublicLaunchApp } from "../PublicLaunchApp";
import { signInBadgeLabel } from "./SignInCard";
import { deviceCodeText, type SignInPhase } from "./signInFlow";

const offline = { kind: "DaemonOffline", message: "no socket" };

function App() {
  const [cache] = useState(() => createDaemonCacheStore());
  return <PublicLaunchApp cache={cache} />;
}

/** A daemon whose account list the test changes as commands arrive. */
function daemon(initial: AccountInfo[]) {
  const state = { accounts: initial };
  const bridge = new FakeBridge({
    ...launchScreenAnswers(),
    accounts: () => state.accounts,
    cancel_sign_in: null,
  }).install();
  return { bridge, state };
}

const account = (profile: string, signed_in: boolean): AccountInfo => ({
  profile,
  base_url: "https://t",
  signed_in,
  identity: null,
});

const badge = () => screen.getByTestId("sign-in-status").textContent;

describe("SignInStatusBadge", () => {
  it.each<[SignInPhase, string]>([
    [{ kind: "idle" }, "Signed out"],
    [{ kind: "openingBrowser" }, "Opening browser"],
    [{ kind: "waitingForBrowser" }, "Waiting for sign-in"],
    [{ kind: "minting" }, "Finishing sign-in"],
    [{ kind: "signedIn", handle: "ada" }, "Signed in as @ada"],
    [{ kind: "signedIn" }, "Signed in"],
    [{ kind: "error", message: "x" }, "Sign-in failed"],
  ])("%o reads %s", (phase, label) => {
    expect(signInBadgeLabel(phase)).toBe(label);
  });
});

describe("SignInCard", () => {
  it("API key: the form saves through add_account and the signed-in screen shows the account", async () => {
    const { bridge, state } = daemon([account("default", false)]);
    bridge.on("add_account", (args: Record<string, unknown>) => {
      state.accounts = [account("default", false), account(String(args.profile), true)];
      return null;
    });
    render(<App />);
    const toggle = await screen.findByRole("button", { name: "Use API key" });
    expect(badge()).toBe("Signed out");
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");

    const profile = screen.getByLabelText("Profile") as HTMLInputElement;
    const key = screen.getByLabelText("User API key") as HTMLInputElement;
    const save = screen.getByRole("button", { name: "Save account" }) as HTMLButtonElement;
    expect([profile.value, key.value, key.type, key.placeholder]).toEqual(["default", "", "password", "tvl_user_..."]);
    expect(save.disabled).toBe(true);
    fireEvent.change(key, { target: { value: "  tvl_user_secret  " } });
    fireEvent.change(profile, { target: { value: "   " } });
    expect(save.disabled).toBe(true);
    fireEvent.change(profile, { target: { value: " work " } });
    expect(save.disabled).toBe(false);
    // Enter in a field submits as the button does.
    fireEvent.submit(key);

    expect(await screen.findByText("Profile work")).toBeTruthy();
    expect(bridge.callsOf("add_account").map((c) => c.args)).toEqual([
      { profile: "work", baseUrl: "", userKey: "tvl_user_secret" },
    ]);
    expect(screen.getByTestId("account-name").textContent).toBe("Tavlo account");
  });

  it("browser: busy while it runs, the sign-in page link, and cancel; the late failure changes nothing", async () => {
    const { bridge } = daemon([]);
    const signIn = deferred<unknown>();
    bridge.on("sign_in", () => signIn.promise);
    render(<App />);
    await waitFor(() => expect(bridge.listening("sign-in-event")).toBe(1));
    const button = (await screen.findByRole("button", { name: "Sign in with browser" })) as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    expect(badge()).toBe("Opening browser");
    expect(bridge.callsOf("sign_in").map((c) => c.args)).toEqual([{ profile: "default", baseUrl: "", device: false }]);

    act(() =>
      bridge.emit("sign-in-event", { kind: "browserUrl", url: "http://127.0.0.1:4711/authorize?x=1", opened: true }),
    );
    expect(badge()).toBe("Waiting for sign-in");
    expect(screen.getByText("Continue sign-in in your browser.")).toBeTruthy();
    const link = screen.getByRole("link", { name: /Open sign-in page/ });
    expect([link.getAttribute("href"), link.getAttribute("target")]).toEqual([
      "http://127.0.0.1:4711/authorize?x=1",
      "_blank",
    ]);
    expect(link.getAttribute("rel")).toContain("noreferrer");

    fireEvent.click(screen.getByRole("button", { name: "Cancel sign-in" }));
    expect(badge()).toBe("Signed out");
    expect(bridge.callsOf("cancel_sign_in")).toHaveLength(1);
    expect(screen.queryByRole("button", { name: "Cancel sign-in" })).toBeNull();
    await act(async () => signIn.reject({ kind: "Conflict", message: "sign-in was cancelled" }));
    act(() => bridge.emit("sign-in-event", { kind: "minting" }));
    expect(badge()).toBe("Signed out");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a device code: the alert with its text, the attempt ended in the core, the card usable again", async () => {
    const { bridge } = daemon([]);
    const signIn = deferred<unknown>();
    bridge.on("sign_in", () => signIn.promise);
    bridge.on("cancel_sign_in", () => {
      signIn.reject({ kind: "Internal", message: "sign-in was cancelled" });
      return null;
    });
    render(<App />);
    await waitFor(() => expect(bridge.listening("sign-in-event")).toBe(1));
    const button = (await screen.findByRole("button", { name: "Sign in with browser" })) as HTMLButtonElement;
    fireEvent.click(button);
    act(() => bridge.emit("sign-in-event", { kind: "deviceCode", verification_url: "http://v", user_code: "AB" }));
    // The core's next step of the device way no longer reaches the card.
    act(() => bridge.emit("sign-in-event", { kind: "waitingForBrowser" }));
    await act(async () => {});
    expect(bridge.callsOf("cancel_sign_in")).toHaveLength(1);
    expect(badge()).toBe("Sign-in failed");
    expect(screen.getByRole("alert").textContent).toBe(deviceCodeText);
    expect(button.disabled).toBe(false);
    expect(screen.queryByRole("button", { name: "Cancel sign-in" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Retry sign-in" }));
    expect(badge()).toBe("Signed out");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(bridge.callsOf("sign_in")).toHaveLength(1);
  });

  it("a failure: the alert with its text, then retry", async () => {
    const { bridge } = daemon([]);
    const signIn = deferred<unknown>();
    bridge.on("sign_in", () => signIn.promise);
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Sign in with browser" }));
    await act(async () => signIn.reject({ kind: "Upstream", message: "this server doesn't support keyless sign-in" }));
    expect(badge()).toBe("Sign-in failed");
    expect(screen.getByRole("alert").textContent).toContain("cannot mint a Zarn API key yet");
    fireEvent.click(screen.getByRole("button", { name: "Retry sign-in" }));
    expect(badge()).toBe("Signed out");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a browser sign-in that succeeds moves to the signed-in screen", async () => {
    const { bridge, state } = daemon([account("default", false)]);
    bridge.on("sign_in", () => {
      state.accounts = [account("default", true)];
      return { profile: "default", base_url: "https://t", handle: "" };
    });
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Sign in with browser" }));
    expect(await screen.findByRole("button", { name: "Sign out" })).toBeTruthy();
  });

  it("sign out acts on default and the card comes back signed out", async () => {
    const { bridge, state } = daemon([account("default", true)]);
    bridge.on("sign_out_account", (args: Record<string, unknown>) => {
      state.accounts = state.accounts.map((a) => (a.profile === args.profile ? { ...a, signed_in: false } : a));
      return null;
    });
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Sign out" }));
    await screen.findByRole("button", { name: "Sign in with browser" });
    expect(badge()).toBe("Signed out");
    expect(bridge.callsOf("sign_out_account").map((c) => c.args)).toEqual([{ profile: "default" }]);
  });

  it("an account under work stays signed in when default signs out", async () => {
    const { bridge, state } = daemon([account("default", false), account("work", true)]);
    bridge.on("sign_out_account", null);
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(bridge.callsOf("accounts").length).toBeGreaterThanOrEqual(2));
    expect(state.accounts).toHaveLength(2);
    expect(screen.getByText("Profile work")).toBeTruthy();
  });

  it("going away releases the sign-in-event listener and cancels the attempt in flight", async () => {
    const { bridge } = daemon([]);
    bridge.on("sign_in", () => new Promise(() => {}));
    const { unmount } = render(<App />);
    await waitFor(() => expect(bridge.listening("sign-in-event")).toBe(1));
    fireEvent.click(await screen.findByRole("button", { name: "Sign in with browser" }));
    unmount();
    await waitFor(() => expect(bridge.listening("sign-in-event")).toBe(0));
    expect(bridge.callsOf("cancel_sign_in")).toHaveLength(1);
  });

  it("a stored version-1 cache is rewritten at start while the screen waits for the daemon", async () => {
    localStorage.setItem(
      daemonCacheKey,
      JSON.stringify({ state: { accountsByProfile: { default: "https://t" } }, version: 1 }),
    );
    const { bridge } = daemon([]);
    bridge.on("accounts", reject(offline));
    render(<App />);
    expect(JSON.parse(localStorage.getItem(daemonCacheKey)!)).toMatchObject({
      version: 2,
      state: {
        accountsByProfile: { default: { profile: "default", base_url: "https://t", signed_in: true, identity: null } },
      },
    });
    // A stored signed-in account does not stand in for the daemon's list.
    expect(screen.getByRole("status", { name: "Loading" })).toBeTruthy();
    await waitFor(() => expect(bridge.callsOf("accounts").length).toBeGreaterThanOrEqual(2));
    expect(screen.getByRole("status", { name: "Loading" })).toBeTruthy();
  });
});
