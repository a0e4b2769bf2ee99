import { describe, expect, it, vi } from "vitest";

import type { CliInstall, CliResolution } from "../../bindings";
import { readinessItems, type PluginAction } from "./readinessItems";

const base: CliResolution = {
  terminal: { kind: "ours", path: "/home/u/.local/bin/zarn", version: "0.3.11" },
  hook: { kind: "ok", version: "0.3.11", hooks_path: "/h" },
  teams: { kind: "ready", teams_dir: "/t", led_teams: ["core"] },
  team_create: { kind: "needsInClaudeCheck", detail: "" },
  current_session: { kind: "notRequested" },
};

const idle: PluginAction = { kind: "idle" };

function actions() {
  return { openCliDialog: vi.fn(), openAgentTeamsHelp: vi.fn(), openPluginDialog: vi.fn() };
}

type Row = [string, Partial<CliResolution>, { title: string; detail: string; tone: string; button?: string }];

function itemOf(key: string, resolution: CliResolution | null, plugin: PluginAction = idle) {
  return readinessItems(resolution, plugin, actions()).find((i) => i.key === key)!;
}

describe("terminal item", () => {
  it.each<Row>([
    [
      "ours with version",
      {},
      { title: "Terminal CLI is installed", detail: "/home/u/.local/bin/zarn · v0.3.11", tone: "ok" },
    ],
    [
      "ours without version",
      { terminal: { kind: "ours", path: "/bin/zarn", version: null } },
      { title: "Terminal CLI is installed", detail: "/bin/zarn", tone: "ok" },
    ],
    [
      "foreign shadowing ours",
      { terminal: { kind: "foreign", path: "/usr/bin/zarn", version: "0.1.0", shadows_ours: true, ours: "/o" } },
      {
        title: "A different zarn resolves in terminal",
        detail: "Repair the CLI so Claude Code uses the bundled integration.",
        tone: "warn",
        button: "Repair",
      },
    ],
    [
      "foreign alone",
      { terminal: { kind: "foreign", path: "/usr/bin/zarn", version: "0.1.0", shadows_ours: false, ours: null } },
      {
        title: "A different zarn resolves in terminal",
        detail: "/usr/bin/zarn · v0.1.0",
        tone: "warn",
        button: "Repair",
      },
    ],
    [
      "foreign without version",
      { terminal: { kind: "foreign", path: "/usr/bin/zarn", version: null, shadows_ours: false, ours: null } },
      { title: "A different zarn resolves in terminal", detail: "/usr/bin/zarn", tone: "warn", button: "Repair" },
    ],
    [
      "dangling link",
      { terminal: { kind: "danglingOurs", path: "/home/u/.local/bin/zarn" } },
      { title: "CLI link is broken", detail: "/home/u/.local/bin/zarn", tone: "action", button: "Repair" },
    ],
    [
      "missing",
      { terminal: { kind: "missing" } },
      {
        title: "Install terminal CLI",
        detail: "Claude Code needs the zarn command available from a new terminal.",
        tone: "action",
        button: "Install",
      },
    ],
  ])("%s", (_name, over, want) => {
    const item = itemOf("terminal", { ...base, ...over });
    expect(item).toMatchObject({ title: want.title, detail: want.detail, tone: want.tone });
    expect(item.actionLabel).toBe(want.button);
  });

  it.each<[string, CliResolution["terminal"], CliInstall, { title: string; tone: string; button?: string }]>([
    [
      "installed by this page, its folder not on PATH",
      { kind: "missing" },
      { kind: "needsPathEntry", dir: "/home/u/.local/bin" },
      { title: "CLI installed; terminal PATH needs /home/u/.local/bin", tone: "warn", button: "Repair" },
    ],
    [
      "the terminal finds it after all",
      { kind: "ours", path: "/home/u/.local/bin/zarn", version: null },
      { kind: "needsPathEntry", dir: "/home/u/.local/bin" },
      { title: "Terminal CLI is installed", tone: "ok" },
    ],
    [
      "a refused install leaves it missing",
      { kind: "missing" },
      { kind: "conflict", existing: "/x", version: null },
      { title: "Install terminal CLI", tone: "action", button: "Install" },
    ],
  ])("with the page's last install: %s", (_name, terminal, install, want) => {
    const item = readinessItems({ ...base, terminal }, idle, actions(), install).find((i) => i.key === "terminal")!;
    expect(item).toMatchObject({ title: want.title, tone: want.tone });
    expect(item.actionLabel).toBe(want.button);
  });
});

describe("plugin item", () => {
  it.each<Row>([
    ["ok", {}, { title: "tavlo-peer plugin is installed", detail: "v0.3.11", tone: "ok" }],
    [
      "host missing",
      { hook: { kind: "hostMissing", host: "claudecode", checked: [] } },
      { title: "Install Claude Code", detail: "Claude Code was not detected on this machine yet.", tone: "pending" },
    ],
    [
      "missing",
      { hook: { kind: "missing", checked: [] } },
      {
        title: "Install tavlo-peer plugin",
        detail: "Install Zarn's bundled Claude Code skill and hooks.",
        tone: "action",
        button: "Install",
      },
    ],
    [
      "stale",
      { hook: { kind: "stale", version: "0.3.9", hooks_path: "/h" } },
      {
        title: "Update tavlo-peer plugin",
        detail: "v0.3.9 still uses PATH-dependent hooks.",
        tone: "warn",
        button: "Update",
      },
    ],
    [
      "outdated",
      { hook: { kind: "outdated", installed: "0.3.1", bundled: "0.3.11", hooks_path: "/h" } },
      {
        title: "Update tavlo-peer plugin",
        detail: "v0.3.1 installed · v0.3.11 ships with this app.",
        tone: "action",
        button: "Update",
      },
    ],
    [
      "unknown",
      { hook: { kind: "unknown", version: "?", hooks_path: "/h", reason: "hooks.json unreadable" } },
      { title: "Review tavlo-peer plugin", detail: "hooks.json unreadable", tone: "warn", button: "Update" },
    ],
  ])("verdict %s", (_name, over, want) => {
    const item = itemOf("plugin", { ...base, ...over });
    expect(item).toMatchObject({ title: want.title, detail: want.detail, tone: want.tone });
    expect(item.actionLabel).toBe(want.button);
  });

  it.each<[string, PluginAction, { title: string; detail: string; tone: string }]>([
    [
      "installing",
      { kind: "running", action: "install" },
      {
        title: "Installing tavlo-peer plugin",
        detail: "Running Zarn's Claude Code plugin installer.",
        tone: "pending",
      },
    ],
    [
      "updating",
      { kind: "running", action: "update" },
      { title: "Updating tavlo-peer plugin", detail: "Running Zarn's Claude Code plugin installer.", tone: "pending" },
    ],
    [
      "done",
      { kind: "ok", msg: "tavlo-peer plugin installed" },
      { title: "tavlo-peer plugin action completed", detail: "tavlo-peer plugin installed", tone: "ok" },
    ],
    [
      "failed",
      { kind: "error", msg: "no installer" },
      { title: "tavlo-peer plugin action failed", detail: "no installer", tone: "action" },
    ],
  ])("action %s wins over the verdict", (_name, plugin, want) => {
    const item = itemOf("plugin", { ...base, hook: { kind: "missing", checked: [] } }, plugin);
    expect(item).toMatchObject(want);
    expect(item.actionLabel).toBeUndefined();
  });

  it("the buttons open the plugin dialog for their action", () => {
    const a = actions();
    const cases: [CliResolution["hook"], string][] = [
      [{ kind: "missing", checked: [] }, "install"],
      [{ kind: "outdated", installed: "1", bundled: "2", hooks_path: "" }, "update"],
    ];
    for (const [hook, want] of cases) {
      readinessItems({ ...base, hook }, idle, a).find((i) => i.key === "plugin")!.action!();
      expect(a.openPluginDialog).toHaveBeenLastCalledWith(want);
    }
  });
});

describe("Agent Teams item", () => {
  it.each<Row>([
    ["ready", {}, { title: "Agent Teams are present", detail: "Led teams: core.", tone: "ok" }],
    [
      "ready with two",
      { teams: { kind: "ready", teams_dir: "/t", led_teams: ["core", "web"] } },
      { title: "Agent Teams are present", detail: "Led teams: core, web.", tone: "ok" },
    ],
    [
      "ready with none",
      { teams: { kind: "ready", teams_dir: "/t", led_teams: [] } },
      { title: "Agent Teams are present", detail: "Led teams: none.", tone: "ok" },
    ],
    [
      "expected ready",
      { teams: { kind: "expectedReady", team: "core", config_path: "/t/core/config.json" } },
      { title: "Agent Team is ready", detail: "core is configured.", tone: "ok" },
    ],
    [
      "host missing",
      { teams: { kind: "hostMissing", host: "claudecode", checked: [] } },
      { title: "Agent Teams need Claude Code", detail: "Install or open Claude Code first.", tone: "pending" },
    ],
    [
      "no led teams",
      { teams: { kind: "noLedTeams", teams_dir: "/t", unled_teams: [] } },
      { title: "Create an Agent Team", detail: "No team metadata was found yet.", tone: "action", button: "Setup" },
    ],
    [
      "expected missing",
      { teams: { kind: "expectedMissing", team: "core", team_dir: "/t/core", led_teams: [] } },
      { title: "Expected Agent Team is missing", detail: "Create or join core.", tone: "action", button: "Setup" },
    ],
    [
      "expected unled",
      { teams: { kind: "expectedUnled", team: "core", team_dir: "/t/core", led_teams: [] } },
      {
        title: "Expected Agent Team is not led",
        detail: "core exists, but no config.json was found.",
        tone: "warn",
        button: "Setup",
      },
    ],
  ])("%s", (_name, over, want) => {
    const item = itemOf("teams", { ...base, ...over });
    expect(item).toMatchObject({ title: want.title, detail: want.detail, tone: want.tone });
    expect(item.actionLabel).toBe(want.button);
  });
});

describe("current-session item", () => {
  it.each<[string, CliResolution["current_session"], { title: string; detail: string; tone: string } | null]>([
    ["not requested", { kind: "notRequested" }, null],
    [
      "live",
      { kind: "hostPidLive", host: "claudecode", pid: 4242 },
      {
        title: "Current Claude session process is live",
        detail: "PID 4242 is reachable. Hook telemetry is validated after the plugin emits an event.",
        tone: "ok",
      },
    ],
    [
      "gone",
      { kind: "hostPidMissing", host: "claudecode", pid: 4242 },
      {
        title: "Current Claude session process was not found",
        detail: "PID 4242 is not reachable from this machine.",
        tone: "action",
      },
    ],
    [
      "unsupported host",
      { kind: "unsupportedHost", host: "codex" },
      {
        title: "Current-session check skipped",
        detail: "Host codex is not supported by this checklist yet.",
        tone: "pending",
      },
    ],
  ])("%s", (_name, session, want) => {
    const items = readinessItems({ ...base, current_session: session }, idle, actions());
    if (want === null) {
      expect(items.map((i) => i.key)).toEqual(["terminal", "plugin", "teams"]);
    } else {
      expect(items.map((i) => i.key)).toEqual(["terminal", "plugin", "teams", "session"]);
      expect(items[3]).toMatchObject(want);
      expect(items[3]!.actionLabel).toBeUndefined();
    }
  });
});

describe("without a resolution", () => {
  it("every item reads as pending and there is no session item", () => {
    expect(readinessItems(null, idle, actions()).map((i) => [i.title, i.detail, i.tone, i.actionLabel])).toEqual([
      ["Check terminal CLI", "Reading the login-shell PATH.", "pending", undefined],
      ["Check Claude Code integration", "Reading the Claude plugin cache.", "pending", undefined],
      ["Check Agent Teams", "Reading Claude Code team metadata.", "pending", undefined],
    ]);
  });

  it("a verdict of an unknown kind reads like a missing one", () => {
    const odd = { ...base, terminal: { kind: "sideways" }, teams: { kind: "elsewhere" } } as unknown as CliResolution;
    const items = readinessItems(odd, idle, actions());
    expect(items[0]!.title).toBe("Check terminal CLI");
    expect(items[2]!.title).toBe("Check Agent Teams");
  });
});
