import type { AccountInfo } from "../bindings";

export interface AccountSummary {
  profile: string;
  handle: string;
  email: string;
  name: string;
}

/** The account the signed-in header shows: the first signed-in one of the list. */
export function accountSummary(accounts: readonly AccountInfo[]): AccountSummary | null {
  const account = accounts.find((a) => a.signed_in);
  if (!account) return null;
  const identity = account.identity ?? {};
  const email = identity.email ?? "";
  const atHandle = identity.handle ? `@${identity.handle}` : "";
  const joined = [identity.first_name, identity.last_name]
    .filter((part) => part)
    .join(" ")
    .trim();
  return {
    profile: account.profile,
    handle: atHandle || email || account.profile,
    email,
    name: joined || atHandle || "Tavlo account",
  };
}
