import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { describeIpcError, IpcFailure } from "../../api";
import type { CliResolution, IpcError, UpdateStatus } from "../../bindings";
import { FakeBridge, launchScreenAnswers, reject } from "../../test/fakeBridge";
import { PublicLaunchApp } from "../PublicLaunchApp";
import { footerStatus, type FooterInput } from "./footerStatus";
import { StatusFooter } from "./StatusFooter";
import { updateCheckHoldMs, useUpdateCheck } from "./updateCheck";

const resolution = (terminal: CliResolution["terminal"]) => ({ terminal }) as CliResolution;
const update = (state: string): UpdateStatus =>
  ({
    current: "0.3.11",
    latest: "0.3.12",
    state,
    channel: "manual",
    upgrade_hint: null,
    checked_at: null,
  }) as unknown as UpdateStatus;

const input: FooterInput = {
  appVersion: "0.3.11",
  conn: { state: "Online", version: "0.3.11" },
  cliVersion: "0.3.11",
  cliResolution: resolution({ kind: "ours", path: "/p", version: "0.3.11" }),
  updateStatus: null,
  updateCheck: { kind: "idle" },
};

describe("footerStatus", () => {
  it.each<[string, Partial<FooterInput>, object]>([
    [
      "all known",
      {},
      {
        appVersion: "0.3.11",
        daemon: "daemon v0.3.11",
        cli: "CLI v0.3.11",
        cliButton: "repair CLI",
        update: "idle",
        check: "idle",
      },
    ],
    [
      "no app version, connecting",
      { appVersion: null, conn: { state: "Connecting" } },
      { appVersion: "unknown", daemon: "daemon Connecting" },
    ],
    ["offline", { conn: { state: "Offline" } }, { daemon: "daemon Offline" }],
    [
      "dangling link hides the version",
      { cliResolution: resolution({ kind: "danglingOurs", path: "/p" }) },
      { cliVersion: null, cli: "CLI not installed", cliButton: "install CLI" },
    ],
    [
      "missing on the terminal",
      { cliResolution: resolution({ kind: "missing" }) },
      { cli: "CLI not installed", cliButton: "install CLI" },
    ],
    [
      "installed by this page, its folder not on PATH",
      {
        cliResolution: resolution({ kind: "missing" }),
        cliInstall: { kind: "needsPathEntry", dir: "/home/u/.local/bin" },
      },
      { cli: "CLI v0.3.11", cliButton: "repair CLI" },
    ],
    [
      "a foreign zarn keeps the version",
      { cliResolution: resolution({ kind: "foreign", path: "/u", version: "0.1", shadows_ours: false, ours: null }) },
      { cli: "CLI v0.3.11", cliButton: "repair CLI" },
    ],
    ["no resolution keeps the version", { cliResolution: null }, { cli: "CLI v0.3.11" }],
    ["no tool", { cliVersion: null }, { cliVersion: null, cli: "CLI not installed", cliButton: "install CLI" }],
    ["update available", { updateStatus: update("update_available") }, { update: "update_available", check: "idle" }],
    ["older name available", { updateStatus: update("available") }, { update: "update_available", check: "idle" }],
    ["up to date", { updateStatus: update("up_to_date") }, { update: "up_to_date", check: "ok" }],
    ["older name current", { updateStatus: update("current") }, { update: "up_to_date", check: "ok" }],
    ["dev build", { updateStatus: update("dev_ahead") }, { update: "dev_ahead", check: "ok" }],
    ["unknown", { updateStatus: update("unknown") }, { update: "unknown", check: "ok" }],
    [
      "checking wins",
      { updateStatus: update("up_to_date"), updateCheck: { kind: "checking" } },
      { update: "checking", check: "checking" },
    ],
    [
      "a failed check shows the stored state and its text",
      { updateStatus: update("up_to_date"), updateCheck: { kind: "error", text: "x" } },
      { update: "up_to_date", check: "ok", checkFailure: "x" },
    ],
    ["no failure text while idle", {}, { checkFailure: null }],
  ])("%s", (_name, over, want) => {
    expect(footerStatus({ ...input, ...over })).toMatchObject(want);
  });
});

function footerText(over: Partial<FooterInput>) {
  const { container } = render(
    <StatusFooter
      status={footerStatus({ ...input, ...over })}
      onInstallCli={() => {}}
      onCheckForUpdates={() => {}}
      onOpenReleases={() => {}}
    />,
  );
  return container.textContent;
}

describe("StatusFooter", () => {
  it.each<[string, Partial<FooterInput>, string]>([
    [
      "connecting without a version",
      { appVersion: null, conn: { state: "Connecting" }, cliVersion: null },
      "app vunknown · daemon Connecting · CLI not installed · install CLI · check for updates",
    ],
    [
      "online, update available",
      { updateStatus: update("update_available") },
      "app v0.3.11 · daemon v0.3.11 · CLI v0.3.11 · repair CLI · check for updates ⚠ update available",
    ],
    [
      "up to date",
      { updateStatus: update("up_to_date") },
      "app v0.3.11 · daemon v0.3.11 · CLI v0.3.11 · repair CLI · check for updates ✓ up to date",
    ],
    [
      "dev build",
      { updateStatus: update("dev_ahead") },
      "app v0.3.11 · daemon v0.3.11 · CLI v0.3.11 · repair CLI · check for updates ✓ up to date (dev build)",
    ],
    [
      "unknown",
      { updateStatus: update("unknown") },
      "app v0.3.11 · daemon v0.3.11 · CLI v0.3.11 · repair CLI · check for updates · nothing to update",
    ],
    [
      "checking",
      { updateStatus: update("up_to_date"), updateCheck: { kind: "checking" } },
      "app v0.3.11 · daemon v0.3.11 · CLI v0.3.11 · repair CLI · checking…",
    ],
    [
      "a failed check",
      { updateStatus: update("update_available"), updateCheck: { kind: "error", text: "Upstream: offline" } },
      "app v0.3.11 · daemon v0.3.11 · CLI v0.3.11 · repair CLI · check for updates ⚠ update available · update check failed: Upstream: offline",
    ],
  ])("%s", (_name, over, want) => {
    expect(footerText(over)).toBe(want);
  });

  it("gives its buttons their hover titles", () => {
    render(
      <StatusFooter
        status={footerStatus({ ...input, updateStatus: update("update_available") })}
        onInstallCli={() => {}}
        onCheckForUpdates={() => {}}
        onOpenReleases={() => {}}
      />,
    );
    expect(screen.getByRole("button", { name: "repair CLI" }).title).toBe("Install or repair the bundled zarn CLI");
    expect(screen.getByRole("button", { name: "check for updates" }).title).toBe(
      "Force a fresh check for a newer zarn release",
    );
    expect(screen.getByRole("button", { name: "⚠ update available" }).title).toBe(
      "A newer zarn release is available — open the downloads page",
    );
  });
});

describe("useUpdateCheck", () => {
  afterEach(() => vi.useRealTimers());

  it.each<[string, () => Promise<UpdateStatus>, object, number]>([
    ["succeeds", () => Promise.resolve(update("up_to_date")), { kind: "ok" }, 1],
    [
      "fails",
      () => Promise.reject(new IpcFailure({ kind: "Upstream", message: "rate limited" })),
      { kind: "error", text: "rate limited" },
      0,
    ],
  ])("a check that %s returns to idle ten seconds later", async (_name, check, after, stored) => {
    vi.useFakeTimers();
    const store = vi.fn();
    const { result } = renderHook(() => useUpdateCheck(check, store));
    act(() => result.current.runUpdateCheck());
    expect(result.current.updateCheck).toEqual({ kind: "checking" });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.updateCheck).toMatchObject(after);
    expect(store).toHaveBeenCalledTimes(stored);
    await act(() => vi.advanceTimersByTimeAsync(updateCheckHoldMs - 1));
    expect(result.current.updateCheck).toMatchObject(after);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.updateCheck).toEqual({ kind: "idle" });
  });

  it("runs one check at a time", async () => {
    let finish!: (s: UpdateStatus) => void;
    const check = vi.fn(() => new Promise<UpdateStatus>((r) => (finish = r)));
    const { result } = renderHook(() => useUpdateCheck(check, () => {}));
    act(() => result.current.runUpdateCheck());
    act(() => result.current.runUpdateCheck());
    expect(check).toHaveBeenCalledTimes(1);
    await act(async () => finish(update("unknown")));
    act(() => result.current.runUpdateCheck());
    expect(check).toHaveBeenCalledTimes(2);
  });
});

function app(over: Record<string, unknown> = {}) {
  const bridge = new FakeBridge({
    ...launchScreenAnswers(),
    daemon_autostart_status: { enabled: false, supported: true, reason: null },
    cli_version: "0.3.11",
    cli_resolution: { terminal: { kind: "ours", path: "/p", version: "0.3.11" } },
    update_status: update("update_available"),
    accounts: [],
    open_in_tavlo: null,
    ...over,
  }).install();
  render(<PublicLaunchApp />);
  return bridge;
}

// These render the whole launch screen; a loaded machine needs more than the default 5 s.
describe("the footer in the launch screen", { timeout: 20_000 }, () => {
  it("follows conn-event: online, offline, online again", async () => {
    const bridge = app();
    const daemon = await screen.findByTestId("footer-daemon");
    await waitFor(() => expect(daemon.textContent).toBe("daemon v0.3.11"));
    await waitFor(() => expect(bridge.listening("conn-event")).toBe(1));
    act(() => bridge.emit("conn-event", { state: "Offline" }));
    expect(daemon.textContent).toBe("daemon Offline");
    act(() => bridge.emit("conn-event", { state: "Online", version: "0.3.12" }));
    expect(daemon.textContent).toBe("daemon v0.3.12");
  });

  it("a check stores its answer; a failed one leaves the stored state", async () => {
    const bridge = app({ update_check: update("dev_ahead") });
    fireEvent.click(await screen.findByRole("button", { name: "⚠ update available" }));
    await waitFor(() => expect(bridge.callsOf("open_in_tavlo")).toHaveLength(1));
    expect(bridge.callsOf("open_in_tavlo")[0]!.args.url).toMatch(/^https:\/\//);
    fireEvent.click(screen.getByRole("button", { name: "check for updates" }));
    expect(await screen.findByText("✓ up to date (dev build)", { exact: false })).toBeTruthy();
    expect(bridge.callsOf("update_check")).toHaveLength(1);
    expect(screen.queryByText("⚠ update available")).toBeNull();
  });

  it("a check that fails because the command is missing shows the state before it", async () => {
    const bridge = app({
      update_check: reject({ kind: "Internal", message: "Command update_check is not available in this build yet" }),
    });
    await screen.findByRole("button", { name: "⚠ update available" });
    fireEvent.click(screen.getByRole("button", { name: "check for updates" }));
    await waitFor(() => expect(bridge.callsOf("update_check")).toHaveLength(1));
    expect(await screen.findByRole("button", { name: "check for updates" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "⚠ update available" })).toBeTruthy();
  });

  it.each([
    ["the service answers 503", { kind: "Upstream", message: "update check failed: HTTP 503" }],
    ["the machine is offline", { kind: "Upstream", message: "couldn't reach the update service" }],
  ])("a failed check says so in the footer: %s", async (_name, error) => {
    const bridge = app({ update_check: reject(error) });
    await screen.findByRole("button", { name: "⚠ update available" });
    fireEvent.click(screen.getByRole("button", { name: "check for updates" }));
    await waitFor(() => expect(bridge.callsOf("update_check")).toHaveLength(1));
    const failed = await screen.findByTestId("footer-check-failed");
    expect(failed.textContent).toBe(` · update check failed: ${describeIpcError(error as IpcError)}`);
    expect(screen.getByRole("button", { name: "⚠ update available" })).toBeTruthy();
  });

  it("opens the downloads page in the web view when the core cannot", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    app({ open_in_tavlo: reject({ kind: "Internal", message: "not an allowed address" }) });
    fireEvent.click(await screen.findByRole("button", { name: "⚠ update available" }));
    await waitFor(() => expect(open).toHaveBeenCalledTimes(1));
    expect(open.mock.calls[0]![1]).toBe("_blank");
    expect(open.mock.calls[0]![2]).toBe("noopener,noreferrer");
  });
});
