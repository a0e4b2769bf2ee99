// Sign-in as the page runs it: the phase the card shows, the attempt counter
// that orders overlapping results, and the account actions. Kept apart from
// React so that the order of answers and events can be tested step by step.

import type { DesktopApi } from "../../api";
import type { SignInEvent } from "../../bindings";
import type { DaemonCacheState } from "../../store/daemonCache";
import { errorText } from "../frame";

export type SignInPhase =
  | { kind: "idle" }
  | { kind: "openingBrowser" }
  | { kind: "waitingForBrowser"; url?: string }
  | { kind: "minting" }
  | { kind: "signedIn"; handle?: string }
  | { kind: "error"; message: string };

export const isBusy = (phase: SignInPhase) =>
  phase.kind === "openingBrowser" || phase.kind === "waitingForBrowser" || phase.kind === "minting";

/** Browser sign-in, sign-out and local-data deletion act on this profile only. */
export const defaultProfile = "default";

export const deviceCodeText =
  "Device-code sign-in is not available in this desktop build. Use API key sign-in for now.";

/** The phase that a "sign-in-event" of the current attempt leads to. */
export function signInPhaseFromEvent(phase: SignInPhase, event: SignInEvent): SignInPhase {
  switch (event.kind) {
    case "browserUrl":
      return { kind: "waitingForBrowser", url: event.url };
    case "waitingForBrowser":
      return phase.kind === "waitingForBrowser" && phase.url ? phase : { kind: "waitingForBrowser" };
    case "deviceCode":
      return { kind: "error", message: deviceCodeText };
    case "minting":
      return { kind: "minting" };
    case "signedIn":
      return event.handle ? { kind: "signedIn", handle: event.handle } : { kind: "signedIn" };
  }
}

/** What the card says for a failed sign-in, given the failure's text. */
export function signInErrorText(failure: string): string {
  const text = failure.trim();
  if (text.includes("doesn't support keyless sign-in") || text.includes("does not support keyless sign-in"))
    return "Browser sign-in reached Tavlo, but this server cannot mint a Zarn API key yet. Use API key sign-in for now.";
  if (
    text.includes("sign-in isn't available on this server right now") ||
    text.includes("sign-in isn't configured on this server yet")
  )
    return "Browser sign-in reached Tavlo, but API-key minting is not available on this server right now. Use API key sign-in for now.";
  return text || "Sign-in failed. Try again or use API key sign-in.";
}

/** How a reset of the device went, as the resources panel says it. */
export type ResetOutcome = { kind: "ok"; msg: string } | { kind: "error"; msg: string };

export function deleteLocalDataQuestion(profile: string): string {
  return (
    `Delete local data for "${profile}"? This removes local account metadata, rooms, peers, and caches from ` +
    "this device. It does not delete your Tavlo account."
  );
}

export type SignInApi = Pick<
  DesktopApi,
  "signIn" | "cancelSignIn" | "addAccount" | "signOutAccount" | "deleteLocalAccountData"
>;
export type AccountCache = Pick<DaemonCacheState, "hydrateAccounts" | "clearLocalAccountState">;

export class SignInFlow {
  private phase: SignInPhase = { kind: "idle" };
  private readonly listeners = new Set<() => void>();
  // The attempt whose result may still change the phase; 0 when none is in flight.
  private current = 0;
  private issued = 0;

  constructor(
    private readonly api: SignInApi,
    private readonly cache: () => AccountCache,
    private readonly confirm: (question: string) => boolean = (q) => window.confirm(q),
  ) {}

  readonly getPhase = (): SignInPhase => this.phase;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The number of the browser attempt in flight, 0 when there is none. */
  get attempt(): number {
    return this.current;
  }

  private set(phase: SignInPhase) {
    this.phase = phase;
    for (const listener of this.listeners) listener();
  }

  async browserSignIn(): Promise<void> {
    const attempt = ++this.issued;
    this.current = attempt;
    this.set({ kind: "openingBrowser" });
    try {
      const result = await this.api.signIn(defaultProfile, "", false);
      if (this.current !== attempt) return;
      const handle = result.handle || result.profile;
      this.current = 0;
      this.set(handle ? { kind: "signedIn", handle } : { kind: "signedIn" });
      await this.cache()
        .hydrateAccounts()
        .catch(() => {});
    } catch (failure) {
      if (this.current !== attempt) return;
      this.current = 0;
      this.set({ kind: "error", message: signInErrorText(errorText(failure)) });
    }
  }

  /**
   * A "sign-in-event": it moves the phase only while a browser attempt is in
   * flight. A device code ends the attempt: this card cannot show one, and the
   * core would otherwise wait for it until the code expires, with the card's
   * spinner running and its buttons disabled.
   */
  onEvent(event: SignInEvent): void {
    if (this.current === 0) return;
    this.set(signInPhaseFromEvent(this.phase, event));
    if (event.kind === "deviceCode") {
      this.current = 0;
      this.api.cancelSignIn().catch(() => {});
    }
  }

  async apiKeySubmit(profile: string, baseUrl: string, apiKey: string): Promise<void> {
    // A browser attempt still running is retired: its result will be dropped.
    this.current = 0;
    this.set({ kind: "minting" });
    try {
      await this.api.addAccount(profile, baseUrl, apiKey);
      this.set({ kind: "signedIn" });
      await this.cache().hydrateAccounts();
    } catch (failure) {
      this.set({ kind: "error", message: signInErrorText(errorText(failure)) });
    }
  }

  cancel(): void {
    this.current = 0;
    this.set({ kind: "idle" });
    this.api.cancelSignIn().catch(() => {});
  }

  retry(): void {
    this.set({ kind: "idle" });
  }

  async signOut(): Promise<void> {
    await this.api.signOutAccount(defaultProfile).catch(() => {});
    await this.resetAndReread();
  }

  /**
   * Deletes the default profile's local data once the user agrees; none when
   * they decline. A failed delete still resets and re-reads the list, so the
   * screen shows what the daemon holds; its text is the outcome.
   */
  async deleteLocalData(): Promise<ResetOutcome | null> {
    if (!this.confirm(deleteLocalDataQuestion(defaultProfile))) return null;
    const outcome: ResetOutcome = await this.api.deleteLocalAccountData(defaultProfile).then(
      (): ResetOutcome => ({ kind: "ok", msg: `Local data for "${defaultProfile}" was deleted from this device.` }),
      (failure): ResetOutcome => ({ kind: "error", msg: `Couldn't delete local data: ${errorText(failure)}` }),
    );
    await this.resetAndReread();
    return outcome;
  }

  private async resetAndReread() {
    this.cache().clearLocalAccountState();
    this.set({ kind: "idle" });
    await this.cache()
      .hydrateAccounts()
      .catch(() => {});
  }

  /** The screen went: an attempt still in flight is cancelled on the native side. */
  dispose(): void {
    if (this.current === 0) return;
    this.current = 0;
    this.api.cancelSignIn().catch(() => {});
  }
}
