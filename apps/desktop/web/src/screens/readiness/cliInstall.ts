// Installing or repairing the bundled command-line tool: the notice the
// readiness card keeps and the dialog's phases.

import { useCallback, useState } from "react";

import type { CliInstall } from "../../bindings";
import { errorText, nextFrame } from "../frame";

export type CliOutcome =
  { kind: "ok"; msg: string } | { kind: "warning"; msg: string; dir?: string } | { kind: "error"; msg: string };

/** The last install's outcome, kept until the next install. */
export type CliNotice = { kind: "idle" } | { kind: "installing" } | CliOutcome;

export type CliDialogPhase = "confirm" | "checking" | "mutating" | "refreshing" | "done";

export type CliDialog = { open: false } | { open: true; phase: CliDialogPhase; outcome?: CliOutcome };

export type StepState = "pending" | "active" | "done" | "error" | "manual";

export function cliInstallOutcome(result: CliInstall): CliOutcome {
  switch (result.kind) {
    case "linked":
    case "copied":
    case "alreadyOurs":
    case "repaired":
      return { kind: "ok", msg: `CLI installed at ${result.path}` };
    case "needsPathEntry":
      return { kind: "warning", msg: `CLI installed; terminal PATH needs ${result.dir}`, dir: result.dir };
    case "conflict":
      return { kind: "error", msg: `Refused to replace foreign zarn at ${result.existing}` };
    case "failed":
      return { kind: "error", msg: result.reason };
    default:
      return { kind: "error", msg: `The CLI install gave an answer this app cannot read: ${JSON.stringify(result)}` };
  }
}

const cliSteps: Record<CliDialogPhase, StepState[]> = {
  confirm: ["pending", "pending", "pending"],
  checking: ["active", "pending", "pending"],
  mutating: ["done", "active", "pending"],
  refreshing: ["done", "done", "active"],
  done: ["done", "done", "done"],
};

export function cliStepStates(phase: CliDialogPhase): StepState[] {
  return cliSteps[phase];
}

export function cliDialogBusy(dialog: CliDialog): boolean {
  return dialog.open && (dialog.phase === "checking" || dialog.phase === "mutating" || dialog.phase === "refreshing");
}

export interface CliInstallSteps {
  installCli(): Promise<CliInstall>;
  /** Reads the tool's state again and keeps `install` with it. */
  refreshCliStatus(install: CliInstall): Promise<void>;
  setNotice(notice: CliNotice): void;
  setDialog(dialog: CliDialog): void;
}

/** One install, from "Install CLI" to the dialog's last phase. */
export async function runCliInstall(steps: CliInstallSteps): Promise<void> {
  steps.setNotice({ kind: "installing" });
  steps.setDialog({ open: true, phase: "checking" });
  await nextFrame();
  steps.setDialog({ open: true, phase: "mutating" });
  let result: CliInstall;
  try {
    result = await steps.installCli();
  } catch (failure) {
    const outcome: CliOutcome = { kind: "error", msg: errorText(failure) };
    steps.setNotice(outcome);
    steps.setDialog({ open: true, phase: "done", outcome });
    return;
  }
  steps.setDialog({ open: true, phase: "refreshing" });
  await nextFrame();
  await steps.refreshCliStatus(result);
  const outcome = cliInstallOutcome(result);
  steps.setNotice(outcome);
  steps.setDialog({ open: true, phase: "done", outcome });
}

export interface CliInstallController {
  cliNotice: CliNotice;
  cliDialog: CliDialog;
  openCliDialog(): void;
  /** Refused while the dialog is busy. */
  closeCliDialog(): void;
  installCli(): void;
}

export function useCliInstall(
  installCli: () => Promise<CliInstall>,
  refreshCliStatus: (install: CliInstall) => Promise<void>,
): CliInstallController {
  const [cliNotice, setNotice] = useState<CliNotice>({ kind: "idle" });
  const [cliDialog, setDialog] = useState<CliDialog>({ open: false });

  const openCliDialog = useCallback(() => setDialog({ open: true, phase: "confirm" }), []);
  const closeCliDialog = useCallback(() => setDialog((d) => (cliDialogBusy(d) ? d : { open: false })), []);
  const install = useCallback(() => {
    void runCliInstall({ installCli, refreshCliStatus, setNotice, setDialog });
  }, [installCli, refreshCliStatus]);

  return { cliNotice, cliDialog, openCliDialog, closeCliDialog, installCli: install };
}
