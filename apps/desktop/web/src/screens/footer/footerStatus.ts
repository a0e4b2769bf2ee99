// What the status footer shows, derived from the frame's status values.

import type { CliInstall, CliResolution, ConnStatus, UpdateState, UpdateStatus } from "../../bindings";
import { effectiveCliVersion } from "../cliState";

/** The footer's update check: `ok` and `error` fall back to idle after a while. */
export type UpdateCheck = { kind: "idle" } | { kind: "checking" } | { kind: "ok" } | { kind: "error"; text: string };

export interface FooterInput {
  appVersion: string | null;
  conn: ConnStatus;
  cliVersion: string | null;
  cliResolution: CliResolution | null;
  /** The last install this page ran; none when there was none. */
  cliInstall?: CliInstall | null;
  updateStatus: UpdateStatus | null;
  updateCheck: UpdateCheck;
}

export interface FooterStatus {
  appVersion: string;
  daemon: string;
  cliVersion: string | null;
  cli: string;
  cliButton: string;
  update: UpdateState | "checking" | "idle";
  check: "checking" | "ok" | "idle";
  /** The text of a check that failed, while it is shown; none otherwise. */
  checkFailure: string | null;
}

// Older daemons name two of the states differently.
const stateNames: Record<string, UpdateState> = { available: "update_available", current: "up_to_date" };

export function footerStatus(input: FooterInput): FooterStatus {
  const checking = input.updateCheck.kind === "checking";
  const cliVersion = effectiveCliVersion({ ...input, cliInstall: input.cliInstall ?? null });
  const stated = input.updateStatus ? (stateNames[input.updateStatus.state] ?? input.updateStatus.state) : "idle";
  const update = checking ? "checking" : stated;
  const check = checking
    ? "checking"
    : update === "up_to_date" || update === "dev_ahead" || update === "unknown"
      ? "ok"
      : "idle";
  return {
    appVersion: input.appVersion ?? "unknown",
    daemon: input.conn.state === "Online" ? `daemon v${input.conn.version}` : `daemon ${input.conn.state}`,
    cliVersion,
    cli: cliVersion ? `CLI v${cliVersion}` : "CLI not installed",
    cliButton: cliVersion ? "repair CLI" : "install CLI",
    update,
    check,
    checkFailure: input.updateCheck.kind === "error" ? input.updateCheck.text : null,
  };
}
