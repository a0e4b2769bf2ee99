// The launch screen's local tools and status pieces: the readiness checklist
// with its dialogs, the status footer with the update check, and the
// background switch. The frame owns their state; both variants place them.

import { useCallback, useMemo, useState } from "react";

import { desktopApi } from "../api";
import type { CliInstall, UpdateStatus } from "../bindings";
import { BackgroundCard } from "./background/BackgroundCard";
import { useBackgroundAutostart, type BackgroundAutostart } from "./background/backgroundAutostart";
import { footerStatus } from "./footer/footerStatus";
import { launchLink, openExternal } from "./footer/links";
import { StatusFooter } from "./footer/StatusFooter";
import { useUpdateCheck } from "./footer/updateCheck";
import type { FrameState } from "./PublicLaunchApp";
import { AgentTeamsHelpDialog } from "./readiness/AgentTeamsHelpDialog";
import { useCliInstall, type CliInstallController } from "./readiness/cliInstall";
import { CliInstallDialog } from "./readiness/CliInstallDialog";
import { PluginInstallDialog } from "./readiness/PluginInstallDialog";
import { usePluginInstaller, type PluginInstaller } from "./readiness/pluginInstaller";
import { ReadinessCard } from "./readiness/ReadinessCard";
import { readinessItems } from "./readiness/readinessItems";

export interface FrameControls {
  state: FrameState;
  /** Reads the tool's state again; `install` is the install that led to it. */
  refreshCliStatus(install?: CliInstall): Promise<void>;
  setUpdateStatus(status: UpdateStatus): void;
}

export interface LaunchTools {
  frame: FrameControls;
  cli: CliInstallController;
  plugin: PluginInstaller;
  teamsHelp: boolean;
  setTeamsHelp(open: boolean): void;
  updateCheck: ReturnType<typeof useUpdateCheck>;
  background: BackgroundAutostart;
}

const installCli = () => desktopApi.installCli("userLocal");

export function useLaunchTools(frame: FrameControls): LaunchTools {
  const cli = useCliInstall(installCli, frame.refreshCliStatus);
  const refresh = frame.refreshCliStatus;
  const plugin = usePluginInstaller({
    source: null,
    refresh: useCallback(() => refresh(), [refresh]),
    install: desktopApi.installClaudePlugin,
  });
  const [teamsHelp, setTeamsHelp] = useState(false);
  const updateCheck = useUpdateCheck(desktopApi.updateCheck, frame.setUpdateStatus);
  const background = useBackgroundAutostart(desktopApi);
  return { frame, cli, plugin, teamsHelp, setTeamsHelp, updateCheck, background };
}

export function LaunchFooter({ tools }: { tools: LaunchTools }) {
  const { frame, cli, updateCheck } = tools;
  const status = footerStatus({ ...frame.state, updateCheck: updateCheck.updateCheck });
  const openReleases = useCallback(() => void openExternal(launchLink("releases")), []);
  return (
    <StatusFooter
      status={status}
      onInstallCli={cli.openCliDialog}
      onCheckForUpdates={updateCheck.runUpdateCheck}
      onOpenReleases={openReleases}
    />
  );
}

/** The right column of the signed-in screen. */
export function ReadinessColumn({ tools }: { tools: LaunchTools }) {
  const { frame, cli, plugin, setTeamsHelp, background } = tools;
  const items = useMemo(
    () =>
      readinessItems(
        frame.state.cliResolution,
        plugin.action,
        {
          openCliDialog: cli.openCliDialog,
          openAgentTeamsHelp: () => setTeamsHelp(true),
          openPluginDialog: plugin.open,
        },
        frame.state.cliInstall,
      ),
    [frame.state.cliResolution, frame.state.cliInstall, plugin.action, plugin.open, cli.openCliDialog, setTeamsHelp],
  );
  return (
    <>
      <ReadinessCard items={items} notice={cli.cliNotice} onRecheck={() => void frame.refreshCliStatus()} />
      <BackgroundCard autostart={background} />
    </>
  );
}

/** The dialogs of the launch screen; the plugin and Agent Teams ones belong to the signed-in variant. */
export function LaunchDialogs({ tools, signedIn }: { tools: LaunchTools; signedIn: boolean }) {
  const { frame, cli, plugin, teamsHelp, setTeamsHelp } = tools;
  return (
    <>
      <CliInstallDialog
        dialog={cli.cliDialog}
        cliResolution={frame.state.cliResolution}
        onInstall={cli.installCli}
        onClose={cli.closeCliDialog}
      />
      {signedIn && (
        <>
          <PluginInstallDialog dialog={plugin.dialog} onRun={plugin.run} onClose={plugin.close} />
          <AgentTeamsHelpDialog open={teamsHelp} onClose={() => setTeamsHelp(false)} />
        </>
      )}
    </>
  );
}
