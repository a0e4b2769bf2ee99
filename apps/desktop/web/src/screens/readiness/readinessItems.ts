// The readiness checklist: what a coding agent needs to reach the local
// daemon, read from the tool's resolution and the plugin installer's action.

import type { ClaudePluginAction, CliInstall, CliResolution } from "../../bindings";
import { cliState } from "../cliState";

export type Tone = "ok" | "warn" | "action" | "pending";

export interface ReadinessItem {
  key: "terminal" | "plugin" | "teams" | "session";
  title: string;
  detail: string;
  tone: Tone;
  actionLabel?: string;
  action?: () => void;
}

/** What the plugin installer last did; `ok` and `error` fall back to idle after a while. */
export type PluginAction =
  | { kind: "idle" }
  | { kind: "running"; action: ClaudePluginAction }
  | { kind: "ok"; msg: string }
  | { kind: "error"; msg: string };

export interface ReadinessActions {
  openCliDialog(): void;
  openAgentTeamsHelp(): void;
  openPluginDialog(action: ClaudePluginAction): void;
}

const versioned = (path: string, version: string | null | undefined) => (version ? `${path} · v${version}` : path);

function terminalItem(
  resolution: CliResolution | null,
  install: CliInstall | null,
  actions: ReadinessActions,
): ReadinessItem {
  const t = cliState({ cliVersion: null, cliResolution: resolution, cliInstall: install });
  const repair = { actionLabel: "Repair", action: actions.openCliDialog };
  switch (t.kind) {
    case "needsPath":
      return {
        key: "terminal",
        title: `CLI installed; terminal PATH needs ${t.dir}`,
        detail: "If a new terminal cannot run zarn --version, open the CLI dialog for the shell-specific PATH line.",
        tone: "warn",
        ...repair,
      };
    case "ours":
      return { key: "terminal", title: "Terminal CLI is installed", detail: versioned(t.path, t.version), tone: "ok" };
    case "foreign":
      return {
        key: "terminal",
        title: "A different zarn resolves in terminal",
        detail: t.shadows_ours
          ? "Repair the CLI so Claude Code uses the bundled integration."
          : versioned(t.path, t.version),
        tone: "warn",
        ...repair,
      };
    case "danglingOurs":
      return { key: "terminal", title: "CLI link is broken", detail: t.path, tone: "action", ...repair };
    case "missing":
      return {
        key: "terminal",
        title: "Install terminal CLI",
        detail: "Claude Code needs the zarn command available from a new terminal.",
        tone: "action",
        actionLabel: "Install",
        action: actions.openCliDialog,
      };
    default:
      return { key: "terminal", title: "Check terminal CLI", detail: "Reading the login-shell PATH.", tone: "pending" };
  }
}

function pluginItem(resolution: CliResolution | null, plugin: PluginAction, actions: ReadinessActions): ReadinessItem {
  switch (plugin.kind) {
    case "running":
      return {
        key: "plugin",
        title: plugin.action === "update" ? "Updating tavlo-peer plugin" : "Installing tavlo-peer plugin",
        detail: "Running Zarn's Claude Code plugin installer.",
        tone: "pending",
      };
    case "ok":
      return { key: "plugin", title: "tavlo-peer plugin action completed", detail: plugin.msg, tone: "ok" };
    case "error":
      return { key: "plugin", title: "tavlo-peer plugin action failed", detail: plugin.msg, tone: "action" };
    case "idle":
      break;
  }
  const h = resolution?.hook;
  const update = { actionLabel: "Update", action: () => actions.openPluginDialog("update") };
  switch (h?.kind) {
    case "ok":
      return { key: "plugin", title: "tavlo-peer plugin is installed", detail: `v${h.version}`, tone: "ok" };
    case "hostMissing":
      return {
        key: "plugin",
        title: "Install Claude Code",
        detail: "Claude Code was not detected on this machine yet.",
        tone: "pending",
      };
    case "missing":
      return {
        key: "plugin",
        title: "Install tavlo-peer plugin",
        detail: "Install Zarn's bundled Claude Code skill and hooks.",
        tone: "action",
        actionLabel: "Install",
        action: () => actions.openPluginDialog("install"),
      };
    case "stale":
      return {
        key: "plugin",
        title: "Update tavlo-peer plugin",
        detail: `v${h.version} still uses PATH-dependent hooks.`,
        tone: "warn",
        ...update,
      };
    case "outdated":
      return {
        key: "plugin",
        title: "Update tavlo-peer plugin",
        detail: `v${h.installed} installed · v${h.bundled} ships with this app.`,
        tone: "action",
        ...update,
      };
    case "unknown":
      return { key: "plugin", title: "Review tavlo-peer plugin", detail: h.reason, tone: "warn", ...update };
    default:
      return {
        key: "plugin",
        title: "Check Claude Code integration",
        detail: "Reading the Claude plugin cache.",
        tone: "pending",
      };
  }
}

function teamsItem(resolution: CliResolution | null, actions: ReadinessActions): ReadinessItem {
  const t = resolution?.teams;
  const setup = { actionLabel: "Setup", action: actions.openAgentTeamsHelp };
  switch (t?.kind) {
    case "ready":
      return {
        key: "teams",
        title: "Agent Teams are present",
        detail: `Led teams: ${t.led_teams.length > 0 ? t.led_teams.join(", ") : "none"}.`,
        tone: "ok",
      };
    case "expectedReady":
      return { key: "teams", title: "Agent Team is ready", detail: `${t.team} is configured.`, tone: "ok" };
    case "hostMissing":
      return {
        key: "teams",
        title: "Agent Teams need Claude Code",
        detail: "Install or open Claude Code first.",
        tone: "pending",
      };
    case "noLedTeams":
      return {
        key: "teams",
        title: "Create an Agent Team",
        detail: "No team metadata was found yet.",
        tone: "action",
        ...setup,
      };
    case "expectedMissing":
      return {
        key: "teams",
        title: "Expected Agent Team is missing",
        detail: `Create or join ${t.team}.`,
        tone: "action",
        ...setup,
      };
    case "expectedUnled":
      return {
        key: "teams",
        title: "Expected Agent Team is not led",
        detail: `${t.team} exists, but no config.json was found.`,
        tone: "warn",
        ...setup,
      };
    default:
      return {
        key: "teams",
        title: "Check Agent Teams",
        detail: "Reading Claude Code team metadata.",
        tone: "pending",
      };
  }
}

function sessionItem(resolution: CliResolution | null): ReadinessItem | null {
  const s = resolution?.current_session;
  switch (s?.kind) {
    case "hostPidLive":
      return {
        key: "session",
        title: "Current Claude session process is live",
        detail: `PID ${s.pid} is reachable. Hook telemetry is validated after the plugin emits an event.`,
        tone: "ok",
      };
    case "hostPidMissing":
      return {
        key: "session",
        title: "Current Claude session process was not found",
        detail: `PID ${s.pid} is not reachable from this machine.`,
        tone: "action",
      };
    case "unsupportedHost":
      return {
        key: "session",
        title: "Current-session check skipped",
        detail: `Host ${s.host} is not supported by this checklist yet.`,
        tone: "pending",
      };
    default:
      return null;
  }
}

/**
 * The checklist in its order: terminal, plugin, Agent Teams and, when the
 * resolution has one, the current session. A verdict of a kind this page does
 * not know reads like a missing resolution. `install` is the last install
 * this page ran, read as the footer reads it.
 */
export function readinessItems(
  resolution: CliResolution | null,
  plugin: PluginAction,
  actions: ReadinessActions,
  install: CliInstall | null = null,
): ReadinessItem[] {
  const items = [
    terminalItem(resolution, install, actions),
    pluginItem(resolution, plugin, actions),
    teamsItem(resolution, actions),
  ];
  const session = sessionItem(resolution);
  if (session) items.push(session);
  return items;
}
