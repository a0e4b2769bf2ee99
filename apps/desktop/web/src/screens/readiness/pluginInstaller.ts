// Installing or updating the Claude Code plugin from the marketplace that
// ships with the app: the installer's action, its dialog and the four steps.

import { useCallback, useEffect, useRef, useState } from "react";

import type { ClaudePluginAction, ClaudePluginInstall } from "../../bindings";
import { errorText, nextFrame } from "../frame";
import type { StepState } from "./cliInstall";
import type { PluginAction } from "./readinessItems";

export type PluginOutcome = { kind: "ok"; msg: string } | { kind: "error"; msg: string };

export type PluginDialog =
  | { open: false }
  | {
      open: true;
      action: ClaudePluginAction;
      phase: "confirm" | "running" | "done";
      steps: StepState[];
      outcome?: PluginOutcome;
    };

/** How long a finished action stays on the checklist before the verdict shows again. */
export const pluginActionHoldMs = 10_000;

export interface PluginRunSteps {
  install(action: ClaudePluginAction, source: string | null): Promise<ClaudePluginInstall>;
  refresh(): Promise<void>;
  setAction(action: PluginAction): void;
  setDialog(dialog: PluginDialog): void;
}

/** One run of the installer for `action`, from the primary button to the dialog's last phase. */
export async function runPluginInstall(
  action: ClaudePluginAction,
  source: string | null,
  s: PluginRunSteps,
): Promise<void> {
  const finish = (steps: StepState[], outcome: PluginOutcome) => {
    s.setAction(outcome);
    s.setDialog({ open: true, action, phase: "done", steps, outcome });
  };
  s.setAction({ kind: "running", action });
  s.setDialog({ open: true, action, phase: "running", steps: ["active", "pending", "pending", "manual"] });
  await nextFrame();
  let result: ClaudePluginInstall;
  try {
    result = await s.install(action, source);
  } catch (failure) {
    finish(["error", "pending", "pending", "manual"], { kind: "error", msg: errorText(failure) });
    return;
  }
  if (result.kind !== "done") {
    const reason =
      result.kind === "failed"
        ? result.reason
        : `The plugin installer gave an answer this app cannot read: ${JSON.stringify(result)}`;
    const failedFirst = result.kind === "failed" && result.stage === "resolveInstaller";
    finish(failedFirst ? ["error", "pending", "pending", "manual"] : ["done", "error", "pending", "manual"], {
      kind: "error",
      msg: reason,
    });
    return;
  }
  s.setDialog({ open: true, action, phase: "running", steps: ["done", "done", "active", "manual"] });
  await nextFrame();
  try {
    await s.refresh();
  } catch (failure) {
    finish(["done", "done", "error", "manual"], { kind: "error", msg: errorText(failure) });
    return;
  }
  finish(["done", "done", "done", "manual"], {
    kind: "ok",
    msg: action === "update" ? "tavlo-peer plugin updated" : "tavlo-peer plugin installed",
  });
}

export interface PluginInstaller {
  action: PluginAction;
  dialog: PluginDialog;
  open(action: ClaudePluginAction): void;
  /** Refused while the installer runs. */
  close(): void;
  run(): void;
}

export function usePluginInstaller(options: {
  source: string | null;
  refresh(): Promise<void>;
  install(action: ClaudePluginAction, source: string | null): Promise<ClaudePluginInstall>;
}): PluginInstaller {
  const { source, refresh, install } = options;
  const [action, setAction] = useState<PluginAction>({ kind: "idle" });
  const [dialog, setDialog] = useState<PluginDialog>({ open: false });
  const dialogRef = useRef(dialog);
  dialogRef.current = dialog;

  // A finished action shows for a while, counted again from every change.
  useEffect(() => {
    if (action.kind !== "ok" && action.kind !== "error") return;
    const timer = setTimeout(() => setAction({ kind: "idle" }), pluginActionHoldMs);
    return () => clearTimeout(timer);
  }, [action]);

  const open = useCallback((which: ClaudePluginAction) => {
    setDialog({ open: true, action: which, phase: "confirm", steps: ["pending", "pending", "pending", "manual"] });
  }, []);
  const close = useCallback(() => setDialog((d) => (d.open && d.phase === "running" ? d : { open: false })), []);
  const run = useCallback(() => {
    const d = dialogRef.current;
    if (!d.open || d.phase !== "confirm") return;
    dialogRef.current = { ...d, phase: "running" };
    void runPluginInstall(d.action, source, { install, refresh, setAction, setDialog });
  }, [install, refresh, source]);

  return { action, dialog, open, close, run };
}
