// The account list that decides which launch screen shows. It is read when the
// frame starts and read again, every 400 ms, until the daemon answers.

import { useCallback, useEffect, useRef, useState } from "react";

import { desktopApi } from "../api";
import type { AccountInfo } from "../bindings";

export type SignInStatus = "loading" | "signedIn" | "signedOut";

export const accountRetryMs = 400;

/** The list keyed by profile, in the daemon's order; a later entry of a profile wins. */
export function byProfile(list: readonly AccountInfo[]): AccountInfo[] {
  const map = new Map<string, AccountInfo>();
  for (const account of list) map.set(account.profile, account);
  return [...map.values()];
}

export function signInStatus(accounts: readonly AccountInfo[] | null): SignInStatus {
  if (accounts === null) return "loading";
  return accounts.some((a) => a.signed_in) ? "signedIn" : "signedOut";
}

export interface SignInController {
  status: SignInStatus;
  accounts: AccountInfo[];
  onSignOut(): Promise<void>;
  onDeleteLocalData(): void;
}

export const deleteLocalDataQuestion = (profile: string) =>
  `Delete local data for "${profile}"? This removes local account metadata, rooms, peers, and caches from this device. It does not delete your Tavlo account.`;

export function useSignInController(): SignInController {
  const [accounts, setAccounts] = useState<AccountInfo[] | null>(null);
  const alive = useRef(true);

  const hydrate = useCallback(async () => {
    const list = await desktopApi.accounts();
    if (alive.current) setAccounts(byProfile(list));
  }, []);

  useEffect(() => {
    alive.current = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = () => {
      hydrate().catch(() => {
        if (alive.current) timer = setTimeout(attempt, accountRetryMs);
      });
    };
    attempt();
    return () => {
      alive.current = false;
      clearTimeout(timer);
    };
  }, [hydrate]);

  const onSignOut = useCallback(async () => {
    await desktopApi.signOutAccount("default").catch(() => {});
    await hydrate().catch(() => {});
  }, [hydrate]);

  const onDeleteLocalData = useCallback(() => {
    if (!window.confirm(deleteLocalDataQuestion("default"))) return;
    void desktopApi
      .deleteLocalAccountData("default")
      .catch(() => {})
      .then(() => hydrate())
      .catch(() => {});
  }, [hydrate]);

  return { status: signInStatus(accounts), accounts: accounts ?? [], onSignOut, onDeleteLocalData };
}
