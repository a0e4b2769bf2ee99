// The screen's side of accounts and sign-in: the account list (read when the
// launch screen starts, again every 400 ms until the daemon answers), the
// sign-in phase and the account actions.

import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useStore } from "zustand";

import { desktopApi, onResyncEvent, onSignInEvent } from "../../api";
import type { AccountInfo } from "../../bindings";
import { daemonCacheStore, type DaemonCacheStore } from "../../store/daemonCache";
import { errorText, Subscriptions } from "../frame";
import { SignInFlow, type ResetOutcome, type SignInPhase } from "./signInFlow";

export type SignInStatus = "loading" | "signedIn" | "signedOut";

export const accountRetryMs = 400;

export function signInStatus(hydrated: boolean, accounts: readonly AccountInfo[]): SignInStatus {
  if (!hydrated) return "loading";
  return accounts.some((a) => a.signed_in) ? "signedIn" : "signedOut";
}

export interface SignInController {
  status: SignInStatus;
  /** Why the account list could not be read yet; none once it was, or before a failure. */
  loadFailure: string | null;
  accounts: AccountInfo[];
  signInPhase: SignInPhase;
  onBrowserSignIn(): void;
  onApiKeySubmit(profile: string, baseUrl: string, apiKey: string): void;
  onCancelSignIn(): void;
  onRetrySignIn(): void;
  onSignOut(): void;
  /** The outcome once the list is read again; none when the user declined. */
  onDeleteLocalData(): Promise<ResetOutcome | null>;
}

export function useSignInController(cache: DaemonCacheStore = daemonCacheStore): SignInController {
  const [flow] = useState(() => new SignInFlow(desktopApi, () => cache.getState()));
  const signInPhase = useSyncExternalStore(flow.subscribe, flow.getPhase);
  const hydrated = useStore(cache, (s) => s.accountsHydrated);
  const byProfile = useStore(cache, (s) => s.accountsByProfile);
  const accounts = useMemo(() => Object.values(byProfile), [byProfile]);
  const [loadFailure, setLoadFailure] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const load = () => {
      if (!alive || cache.getState().accountsHydrated) return;
      cache
        .getState()
        .hydrateAccounts()
        .then(() => {
          if (alive) setLoadFailure(null);
        })
        .catch((failure: unknown) => {
          if (!alive) return;
          setLoadFailure(errorText(failure));
          retry = setTimeout(load, accountRetryMs);
        });
    };
    load();
    const subscriptions = new Subscriptions();
    subscriptions.add(onSignInEvent((event) => flow.onEvent(event)));
    // Missed events may have changed the accounts; a list not read yet is
    // being retried already.
    subscriptions.add(
      onResyncEvent(() => {
        if (alive && cache.getState().accountsHydrated)
          cache
            .getState()
            .hydrateAccounts()
            .catch(() => {});
      }),
    );
    return () => {
      alive = false;
      clearTimeout(retry);
      subscriptions.release();
      flow.dispose();
    };
  }, [cache, flow]);

  return useMemo(
    () => ({
      status: signInStatus(hydrated, accounts),
      loadFailure,
      accounts,
      signInPhase,
      onBrowserSignIn: () => void flow.browserSignIn(),
      onApiKeySubmit: (profile, baseUrl, apiKey) => void flow.apiKeySubmit(profile, baseUrl, apiKey),
      onCancelSignIn: () => flow.cancel(),
      onRetrySignIn: () => flow.retry(),
      onSignOut: () => void flow.signOut(),
      onDeleteLocalData: () => flow.deleteLocalData(),
    }),
    [hydrated, loadFailure, accounts, signInPhase, flow],
  );
}
