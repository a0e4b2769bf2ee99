import { useCallback, useEffect, useMemo, useState } from "react";

import { desktopApi, onConnEvent, onDaemonHealthEvent } from "../api";
import type { CliResolution, ConnStatus, DaemonHealth, UpdateStatus } from "../bindings";
import type { Unlisten } from "../bridge";
import { accountSummary } from "./accountSummary";
import { loadStartup, readCliStatus, readUpdateStatus } from "./frame";
import { SignedInScreen, SignedOutScreen } from "./LaunchScreen";
import { openExternal } from "./footer/links";
import { LaunchDialogs, LaunchFooter, ReadinessColumn, useLaunchTools, type FrameControls } from "./launchTools";
import { LoadingScreen } from "./LoadingScreen";
import { ResourcesPanel } from "./resources/ResourcesPanel";
import { useSignInController } from "./signInController";

/** The status the frame keeps for the launch screen; a reload starts it over. */
export interface FrameState {
  appVersion: string | null;
  conn: ConnStatus;
  daemonHealth: DaemonHealth;
  cliVersion: string | null;
  cliResolution: CliResolution | null;
  updateStatus: UpdateStatus | null;
}

const initialState: FrameState = {
  appVersion: null,
  conn: { state: "Connecting" },
  daemonHealth: { kind: "healthy" },
  cliVersion: null,
  cliResolution: null,
  updateStatus: null,
};

export function useFrameState(): FrameControls {
  const [state, setState] = useState<FrameState>(initialState);

  const refreshCliStatus = useCallback(
    () => readCliStatus(desktopApi).then((cli) => setState((s) => ({ ...s, ...cli }))),
    [],
  );
  const setUpdateStatus = useCallback((updateStatus: UpdateStatus) => setState((s) => ({ ...s, updateStatus })), []);
  const refreshUpdateStatus = useCallback(() => {
    void readUpdateStatus(desktopApi).then((updateStatus) => setState((s) => ({ ...s, updateStatus })));
  }, []);

  useEffect(() => {
    let alive = true;
    const unlistens: Unlisten[] = [];
    const keep = (pending: Promise<Unlisten>) =>
      pending
        .then((unlisten) => {
          // A subscription that completes after the frame went is released at once.
          if (alive) unlistens.push(unlisten);
          else unlisten().catch(() => {});
        })
        .catch(() => {});

    void loadStartup(desktopApi).then((values) => {
      if (!alive) return;
      setState((s) => ({ ...s, ...values }));
      void refreshCliStatus();
      refreshUpdateStatus();
    });
    void keep(
      onConnEvent((conn) => {
        setState((s) => ({ ...s, conn }));
        refreshUpdateStatus();
        void refreshCliStatus();
      }),
    );
    void keep(onDaemonHealthEvent((daemonHealth) => setState((s) => ({ ...s, daemonHealth }))));
    return () => {
      alive = false;
      for (const unlisten of unlistens) unlisten().catch(() => {});
    };
  }, [refreshCliStatus, refreshUpdateStatus]);

  return useMemo(() => ({ state, refreshCliStatus, setUpdateStatus }), [state, refreshCliStatus, setUpdateStatus]);
}

export function PublicLaunchApp() {
  const frame = useFrameState();
  const signIn = useSignInController();
  const tools = useLaunchTools(frame);
  const account = useMemo(() => accountSummary(signIn.accounts), [signIn.accounts]);

  if (signIn.status === "loading") return <LoadingScreen />;
  return (
    <>
      {account ? (
        <SignedInScreen
          account={account}
          onSignOut={() => void signIn.onSignOut()}
          side={<ReadinessColumn tools={tools} />}
          resources={<ResourcesPanel onOpen={(url) => void openExternal(url)} onDeleteLocalData={signIn.onDeleteLocalData} />}
        />
      ) : (
        <SignedOutScreen />
      )}
      <LaunchFooter tools={tools} />
      <LaunchDialogs tools={tools} signedIn={account !== null} />
    </>
  );
}
