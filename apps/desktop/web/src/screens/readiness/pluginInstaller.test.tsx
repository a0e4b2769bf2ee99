import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { ClaudePluginAction, ClaudePluginInstall, CliResolution } from "../../bindings";
import { FakeBridge, launchScreenAnswers, reject } from "../../test/fakeBridge";
import { PublicLaunchApp } from "../PublicLaunchApp";
import { pluginActionHoldMs, runPluginInstall, usePluginInstaller, type PluginDialog } from "./pluginInstaller";
import type { PluginAction } from "./readinessItems";

async function run(
  action: ClaudePluginAction,
  install: () => Promise<ClaudePluginInstall>,
  refresh = () => Promise.resolve(),
) {
  const dialogs: PluginDialog[] = [];
  const actions: PluginAction[] = [];
  const calls: [ClaudePluginAction, string | null][] = [];
  await runPluginInstall(action, null, {
    install: (a, source) => {
      calls.push([a, source]);
      return install();
    },
    refresh,
    setAction: (a) => actions.push(a),
    setDialog: (d) => dialogs.push(d),
  });
  return { dialogs, actions, calls, last: dialogs.at(-1) as Extract<PluginDialog, { open: true }> };
}

describe("runPluginInstall", () => {
  it.each<[string, ClaudePluginAction, () => Promise<ClaudePluginInstall>, string[], object]>([
    [
      "install done",
      "install",
      () => Promise.resolve({ kind: "done" }),
      ["done", "done", "done", "manual"],
      { kind: "ok", msg: "tavlo-peer plugin installed" },
    ],
    [
      "update done",
      "update",
      () => Promise.resolve({ kind: "done" }),
      ["done", "done", "done", "manual"],
      { kind: "ok", msg: "tavlo-peer plugin updated" },
    ],
    [
      "installer not found",
      "install",
      () => Promise.resolve({ kind: "failed", stage: "resolveInstaller", reason: "no zarn beside the app" }),
      ["error", "pending", "pending", "manual"],
      { kind: "error", msg: "no zarn beside the app" },
    ],
    [
      "install step failed",
      "update",
      () => Promise.resolve({ kind: "failed", stage: "install", reason: "marketplace unreadable" }),
      ["done", "error", "pending", "manual"],
      { kind: "error", msg: "marketplace unreadable" },
    ],
    [
      "the call refused",
      "install",
      () => Promise.reject("Command install_claude_plugin not allowed"),
      ["error", "pending", "pending", "manual"],
      { kind: "error", msg: "Command install_claude_plugin not allowed" },
    ],
    [
      "an answer of an unknown kind",
      "install",
      () => Promise.resolve({ kind: "half" } as unknown as ClaudePluginInstall),
      ["done", "error", "pending", "manual"],
      { kind: "error" },
    ],
  ])("%s", async (_name, action, install, steps, outcome) => {
    const r = await run(action, install);
    expect(r.calls).toEqual([[action, null]]);
    expect(r.dialogs[0]).toEqual({
      open: true,
      action,
      phase: "running",
      steps: ["active", "pending", "pending", "manual"],
    });
    expect(r.actions[0]).toEqual({ kind: "running", action });
    expect(r.last).toMatchObject({ phase: "done", action, steps, outcome });
    expect(r.actions.at(-1)).toEqual(r.last.outcome);
  });

  it("a failed refresh marks the third step", async () => {
    const r = await run(
      "install",
      () => Promise.resolve({ kind: "done" }),
      () => Promise.reject(new Error("cache gone")),
    );
    expect(r.dialogs.map((d) => (d.open ? d.steps : []))).toEqual([
      ["active", "pending", "pending", "manual"],
      ["done", "done", "active", "manual"],
      ["done", "done", "error", "manual"],
    ]);
    expect(r.last.outcome).toEqual({ kind: "error", msg: "cache gone" });
  });
});

describe("usePluginInstaller", () => {
  afterEach(() => vi.useRealTimers());

  it("shows a finished action for ten seconds, counted from its last change", async () => {
    vi.useFakeTimers();
    const { result } = renderHook(() =>
      usePluginInstaller({
        source: null,
        refresh: () => Promise.resolve(),
        install: () => Promise.resolve({ kind: "done" }),
      }),
    );
    act(() => result.current.open("install"));
    expect(result.current.dialog).toEqual({
      open: true,
      action: "install",
      phase: "confirm",
      steps: ["pending", "pending", "pending", "manual"],
    });
    await act(async () => {
      result.current.run();
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(result.current.action).toEqual({ kind: "ok", msg: "tavlo-peer plugin installed" });
    await act(() => vi.advanceTimersByTimeAsync(pluginActionHoldMs - 100));
    expect(result.current.action.kind).toBe("ok");
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(result.current.action).toEqual({ kind: "idle" });
  });

  it("refuses to close while running", async () => {
    let finish!: (r: ClaudePluginInstall) => void;
    const { result } = renderHook(() =>
      usePluginInstaller({
        source: null,
        refresh: () => Promise.resolve(),
        install: () => new Promise((r) => (finish = r)),
      }),
    );
    act(() => result.current.open("update"));
    act(() => result.current.run());
    await waitFor(() => expect(finish).toBeDefined());
    act(() => result.current.close());
    expect(result.current.dialog).toMatchObject({ open: true, phase: "running" });
    await act(async () => finish({ kind: "done" }));
    await waitFor(() => expect(result.current.dialog).toMatchObject({ phase: "done" }));
    act(() => result.current.close());
    expect(result.current.dialog).toEqual({ open: false });
  });
});

const resolution: CliResolution = {
  terminal: { kind: "ours", path: "/h/.local/bin/zarn", version: "0.3.11" },
  hook: { kind: "missing", checked: [] },
  teams: { kind: "noLedTeams", teams_dir: "/t", unled_teams: [] },
  team_create: { kind: "needsInClaudeCheck", detail: "" },
  current_session: { kind: "notRequested" },
};

function app(install: unknown) {
  return new FakeBridge({
    ...launchScreenAnswers([{ profile: "default", base_url: "", signed_in: true, identity: null }]),
    cli_version: "0.3.11",
    cli_resolution: resolution,
    daemon_autostart_status: reject("x"),
    install_claude_plugin: install,
  }).install();
}

const stepStates = (dialog: HTMLElement) =>
  [...dialog.querySelectorAll("ol > li")].map((li) => li.getAttribute("data-state"));

// These render the whole launch screen; a loaded machine needs more than the default 5 s.
describe("PluginInstallDialog", { timeout: 20_000 }, () => {
  it("installs from the checklist's button and shows the outcome there", async () => {
    const bridge = app({ kind: "done" });
    render(<PublicLaunchApp />);
    const item = await screen.findByTestId("readiness-plugin");
    await waitFor(() => expect(item.textContent).toContain("Install tavlo-peer plugin"));
    fireEvent.click(within(item).getByRole("button", { name: "Install" }));
    const dialog = await screen.findByTestId("plugin-install-dialog");
    expect(within(dialog).getByText("Install Claude Code integration")).toBeTruthy();
    expect([...dialog.querySelectorAll("ol > li")].map((li) => li.textContent)).toEqual([
      "Resolve the bundled Zarn plugin installer.",
      "Register the bundled marketplace and install tavlo-peer@zarn.",
      "Refresh the shared setup checklist.",
      "Restart Claude Code sessions so skills and hooks reload.",
    ]);
    expect(stepStates(dialog)).toEqual(["pending", "pending", "pending", "manual"]);
    const refreshes = bridge.callsOf("cli_resolution").length;
    fireEvent.click(within(dialog).getByRole("button", { name: "Install plugin" }));
    await waitFor(() =>
      expect(within(dialog).getByTestId("plugin-outcome").textContent).toBe(
        "tavlo-peer plugin installedRestart every open Claude Code session before relying on automatic message delivery.",
      ),
    );
    expect(stepStates(dialog)).toEqual(["done", "done", "done", "manual"]);
    expect(bridge.callsOf("install_claude_plugin")).toEqual([
      { cmd: "install_claude_plugin", args: { action: "install", source: null } },
    ]);
    expect(bridge.callsOf("cli_resolution").length).toBe(refreshes + 1);
    expect(item.textContent).toContain("tavlo-peer plugin action completed");
    expect(within(dialog).queryByRole("button", { name: "Install plugin" })).toBeNull();
  });

  it("a failure at resolving the installer marks the first step and the checklist", async () => {
    app({ kind: "failed", stage: "resolveInstaller", reason: "the bundled zarn is missing" });
    render(<PublicLaunchApp />);
    const item = await screen.findByTestId("readiness-plugin");
    await waitFor(() => expect(item.textContent).toContain("Install tavlo-peer plugin"));
    fireEvent.click(within(item).getByRole("button", { name: "Install" }));
    const dialog = await screen.findByTestId("plugin-install-dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Install plugin" }));
    await waitFor(() =>
      expect(within(dialog).getByTestId("plugin-outcome").textContent).toBe("the bundled zarn is missing"),
    );
    expect(within(dialog).getByTestId("plugin-outcome").getAttribute("data-tone")).toBe("error");
    expect(stepStates(dialog)).toEqual(["error", "pending", "pending", "manual"]);
    expect(item.textContent).toBe("tavlo-peer plugin action failedthe bundled zarn is missing");
  });

  it("the outdated verdict's button opens the update dialog", async () => {
    app({ kind: "done" }).on("cli_resolution", {
      ...resolution,
      hook: { kind: "outdated", installed: "0.3.1", bundled: "0.3.11", hooks_path: "/h" },
    });
    render(<PublicLaunchApp />);
    const item = await screen.findByTestId("readiness-plugin");
    await waitFor(() => expect(item.textContent).toContain("v0.3.1 installed · v0.3.11 ships with this app."));
    fireEvent.click(within(item).getByRole("button", { name: "Update" }));
    const dialog = await screen.findByTestId("plugin-install-dialog");
    expect(within(dialog).getByText("Update Claude Code integration")).toBeTruthy();
    expect(dialog.querySelectorAll("ol > li")[1]!.textContent).toBe(
      "Update the zarn marketplace and tavlo-peer plugin.",
    );
    expect(within(dialog).getByRole("button", { name: "Update plugin" })).toBeTruthy();
  });
});

// These render the whole launch screen; a loaded machine needs more than the default 5 s.
describe("AgentTeamsHelpDialog", { timeout: 20_000 }, () => {
  it("opens from Setup with its two command lines", async () => {
    app({ kind: "done" });
    render(<PublicLaunchApp />);
    const item = await screen.findByTestId("readiness-teams");
    await waitFor(() => expect(item.textContent).toContain("Create an Agent Team"));
    fireEvent.click(within(item).getByRole("button", { name: "Setup" }));
    const dialog = await screen.findByTestId("agent-teams-dialog");
    expect(within(dialog).getByText("Enable Agent Teams for Claude Code")).toBeTruthy();
    expect([...dialog.querySelectorAll("pre")].map((p) => p.textContent)).toEqual([
      "CLAUDE_CODE_EXPERIMENTAL_AGENT_TEAMS=1 claude",
      'zarn setup check --host claudecode --host-pid "$PPID"',
    ]);
    expect(within(dialog).getByText("Launch Claude Code with Agent Teams enabled")).toBeTruthy();
    expect(within(dialog).getByText("Then verify from inside Claude Code")).toBeTruthy();
    expect(within(dialog).getAllByRole("button", { name: "Close" })).toHaveLength(2);
    fireEvent.click(within(dialog).getAllByRole("button", { name: "Close" })[0]!);
    await waitFor(() => expect(screen.queryByTestId("agent-teams-dialog")).toBeNull());
  });
});
