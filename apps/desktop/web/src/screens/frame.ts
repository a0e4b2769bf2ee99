// The frame's start-up loads and status refreshes, with the value each falls
// back to when its command fails, and the helpers the screens share.

import { describeIpcError, IpcFailure, type DesktopApi } from "../api";
import type { CliResolution, ConnStatus, DaemonHealth, UpdateStatus } from "../bindings";
import type { Unlisten } from "../bridge";

export interface StartupValues {
  appVersion: string | null;
  conn: ConnStatus;
  daemonHealth: DaemonHealth;
}

export type FrameApi = Pick<
  DesktopApi,
  "appVersion" | "connectionStatus" | "daemonHealth" | "cliVersion" | "cliResolution" | "updateStatus"
>;

/** The three start-up reads, at the same time; none of them fails the start. */
export async function loadStartup(api: FrameApi): Promise<StartupValues> {
  const [appVersion, conn, daemonHealth] = await Promise.all([
    api.appVersion().catch(() => null),
    api.connectionStatus().catch((): ConnStatus => ({ state: "Offline" })),
    api.daemonHealth().catch((): DaemonHealth => ({ kind: "healthy" })),
  ]);
  return { appVersion, conn, daemonHealth };
}

export interface CliStatus {
  cliVersion: string | null;
  cliResolution: CliResolution | null;
}

/** The tool's version and resolution, both settled before either is stored. */
export async function readCliStatus(api: FrameApi): Promise<CliStatus> {
  const [cliVersion, cliResolution] = await Promise.all([
    api.cliVersion().catch(() => null),
    api.cliResolution().catch(() => null),
  ]);
  return { cliVersion, cliResolution };
}

/** The update status, or none when it cannot be read. */
export function readUpdateStatus(api: FrameApi): Promise<UpdateStatus | null> {
  return api.updateStatus().catch(() => null);
}

/** The text shown for a caught failure. */
export function errorText(failure: unknown): string {
  if (failure instanceof IpcFailure) return describeIpcError(failure.err);
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** Resolves at the next animation frame, or after a zero-delay timer without frames. */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof window.requestAnimationFrame === "function") window.requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });
}

/**
 * The event subscriptions of a component. One that completes after the
 * component went is released as soon as it completes.
 */
export class Subscriptions {
  private readonly unlistens: Unlisten[] = [];
  private released = false;

  add(pending: Promise<Unlisten>): void {
    pending
      .then((unlisten) => {
        if (this.released) unlisten().catch(() => {});
        else this.unlistens.push(unlisten);
      })
      .catch(() => {});
  }

  release(): void {
    this.released = true;
    for (const unlisten of this.unlistens.splice(0)) unlisten().catch(() => {});
  }
}
