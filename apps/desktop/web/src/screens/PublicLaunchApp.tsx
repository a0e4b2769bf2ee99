import { useCallback, useEffect, useMemo, useState } from "react";

import { desktopApi, onConnEvent, onDaemonHealthEvent } from "../api";
import type { CliResolution, ConnStatus, DaemonHealth, UpdateStatus } from "../bindings";
import type { DaemonCacheStore } from "../store/daemonCache";
import { accountSummary } from "./accountSummary";
import { loadStartup, readCliStatus, readUpdateStatus, Subscriptions } from "./frame";
import { SignedInScreen, SignedOutScreen } from "./LaunchScreen";
import { LoadingScreen } from "./LoadingScreen";
import { useSignInController } from "./signin/signInController";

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

export function useFrameState(): FrameState {
  const [state, setState] = useState<FrameState>(initialState);

  const refreshCliStatus = useCallback(() => {
    void readCliStatus(desktopApi).then((cli) => setState((s) => ({ ...s, ...cli })));
  }, []);
  const refreshUpdateStatus = useCallback(() => {
    void readUpdateStatus(desktopApi).then((updateStatus) => setState((s) => ({ ...s, updateStatus })));
  }, []);

  useEffect(() => {
    let alive = true;
    const subscriptions = new Subscriptions();
    void loadStartup(desktopApi).then((values) => {
      if (!alive) return;
      setState((s) => ({ ...s, ...values }));
      refreshCliStatus();
      refreshUpdateStatus();
    });
    subscriptions.add(
      onConnEvent((conn) => {
        setState((s) => ({ ...s, conn }));
        refreshUpdateStatus();
        refreshCliStatus();
      }),
    );
    subscriptions.add(onDaemonHealthEvent((daemonHealth) => setState((s) => ({ ...s, daemonHealth }))));
    return () => {
      alive = false;
      subscriptions.release();
    };
  }, [refreshCliStatus, refreshUpdateStatus]);

  return state;
}

export function PublicLaunchApp({ cache }: { cache?: DaemonCacheStore }) {
  useFrameState();
  const signIn = useSignInController(cache);
  const account = useMemo(() => accountSummary(signIn.accounts), [signIn.accounts]);

  if (signIn.status === "loading") return <LoadingScreen />;
  if (account) return <SignedInScreen account={account} onSignOut={signIn.onSignOut} />;
  return <SignedOutScreen signIn={signIn} />;
}
