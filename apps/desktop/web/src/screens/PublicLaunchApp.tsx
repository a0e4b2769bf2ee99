import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { desktopApi, onConnEvent, onDaemonHealthEvent, onResyncEvent } from "../api";
import type { CliInstall, CliResolution, ConnStatus, DaemonHealth, UpdateStatus } from "../bindings";
import type { DaemonCacheStore } from "../store/daemonCache";
import { accountSummary } from "./accountSummary";
import { loadStartup, readCliStatus, readUpdateStatus, Subscriptions } from "./frame";
import { SignedInScreen, SignedOutScreen } from "./LaunchScreen";
import { openExternal } from "./footer/links";
import { LaunchDialogs, LaunchFooter, ReadinessColumn, useLaunchTools, type FrameControls } from "./launchTools";
import { LoadingScreen } from "./LoadingScreen";
import { OfflineScreen } from "./OfflineScreen";
import { ResourcesPanel } from "./resources/ResourcesPanel";
import { useSignInController } from "./signin/signInController";

/** The status the frame keeps for the launch screen; a reload starts it over. */
export interface FrameState {
  appVersion: string | null;
  conn: ConnStatus;
  daemonHealth: DaemonHealth;
  cliVersion: string | null;
  cliResolution: CliResolution | null;
  /** The last install or repair of the tool this page ran. */
  cliInstall: CliInstall | null;
  updateStatus: UpdateStatus | null;
}

const initialState: FrameState = {
  appVersion: null,
  conn: { state: "Connecting" },
  daemonHealth: { kind: "healthy" },
  cliVersion: null,
  cliResolution: null,
  cliInstall: null,
  updateStatus: null,
};

export function useFrameState(): FrameControls {
  const [state, setState] = useState<FrameState>(initialState);

  // The one refresh of the tool's state; an install's outcome is stored with
  // the status read after it, so that no view shows one without the other.
  const refreshCliStatus = useCallback(
    (install?: CliInstall) =>
      readCliStatus(desktopApi).then((cli) => setState((s) => ({ ...s, ...cli, cliInstall: install ?? s.cliInstall }))),
    [],
  );
  const setUpdateStatus = useCallback((updateStatus: UpdateStatus) => setState((s) => ({ ...s, updateStatus })), []);
  const refreshUpdateStatus = useCallback(() => {
    void readUpdateStatus(desktopApi).then((updateStatus) => setState((s) => ({ ...s, updateStatus })));
  }, []);

  // How many of each event have come: a read that an event overtook keeps
  // the event's newer value.
  const seen = useRef({ conn: 0, health: 0 });

  useEffect(() => {
    let alive = true;
    const subscriptions = new Subscriptions();
    void loadStartup(desktopApi).then((values) => {
      if (!alive) return;
      setState((s) => ({ ...s, ...values }));
      void refreshCliStatus();
      refreshUpdateStatus();
    });
    subscriptions.add(
      onConnEvent((conn) => {
        seen.current.conn++;
        setState((s) => ({ ...s, conn }));
        refreshUpdateStatus();
        void refreshCliStatus();
      }),
    );
    subscriptions.add(
      onDaemonHealthEvent((daemonHealth) => {
        seen.current.health++;
        setState((s) => ({ ...s, daemonHealth }));
      }),
    );
    // Events may have been missed: the connection, the health, the tool and
    // the plugin are read again (the account list by the sign-in controller).
    subscriptions.add(
      onResyncEvent(() => {
        const before = { ...seen.current };
        void Promise.all([
          desktopApi.connectionStatus().catch(() => null),
          desktopApi.daemonHealth().catch(() => null),
        ]).then(([conn, daemonHealth]) => {
          if (!alive) return;
          setState((s) => ({
            ...s,
            ...(conn && seen.current.conn === before.conn ? { conn } : {}),
            ...(daemonHealth && seen.current.health === before.health ? { daemonHealth } : {}),
          }));
        });
        refreshUpdateStatus();
        void refreshCliStatus();
      }),
    );
    return () => {
      alive = false;
      subscriptions.release();
    };
  }, [refreshCliStatus, refreshUpdateStatus]);

  return useMemo(() => ({ state, refreshCliStatus, setUpdateStatus }), [state, refreshCliStatus, setUpdateStatus]);
}

export function PublicLaunchApp({ cache }: { cache?: DaemonCacheStore }) {
  const frame = useFrameState();
  const signIn = useSignInController(cache);
  const tools = useLaunchTools(frame);
  const account = useMemo(() => accountSummary(signIn.accounts), [signIn.accounts]);

  if (signIn.status === "loading") {
    // A daemon that is not ours holds the socket: say so rather than spin.
    const health = frame.state.daemonHealth;
    if (health.kind === "foreignDaemon" && signIn.loadFailure !== null)
      return <OfflineScreen reason={signIn.loadFailure} />;
    return <LoadingScreen />;
  }
  return (
    <>
      {account ? (
        <SignedInScreen
          account={account}
          onSignOut={signIn.onSignOut}
          side={<ReadinessColumn tools={tools} />}
          resources={
            <ResourcesPanel onOpen={(url) => void openExternal(url)} onDeleteLocalData={signIn.onDeleteLocalData} />
          }
        />
      ) : (
        <SignedOutScreen signIn={signIn} />
      )}
      <LaunchFooter tools={tools} />
      <LaunchDialogs tools={tools} signedIn={account !== null} />
    </>
  );
}
