// What the page knows of the command-line tool, read one way by every view:
// the readiness checklist's terminal item, the status footer and the install
// dialog's outcome. The frame keeps the three inputs together and refreshes
// them with one function (after an install or repair, on "conn-event", on
// "Recheck").

import type { CliInstall, CliResolution, TerminalCliVerdict } from "../bindings";

export interface CliInputs {
  cliVersion: string | null;
  cliResolution: CliResolution | null;
  /** The last install or repair this page ran, while the page lives. */
  cliInstall: CliInstall | null;
}

/**
 * The terminal's verdict, or `needsPath` when this page installed the tool
 * and a terminal cannot find it yet because its folder is not on the login
 * shell's PATH: the tool is there, the terminal's PATH is what is missing.
 */
export type CliState = { kind: "unknown" } | TerminalCliVerdict | { kind: "needsPath"; dir: string };

export function cliState({ cliResolution, cliInstall }: CliInputs): CliState {
  const terminal = cliResolution?.terminal;
  if (!terminal) return { kind: "unknown" };
  if (terminal.kind === "missing" && cliInstall?.kind === "needsPathEntry")
    return { kind: "needsPath", dir: cliInstall.dir };
  return terminal;
}

/** The tool's version as the footer shows it: none while no terminal can run ours. */
export function effectiveCliVersion(inputs: CliInputs): string | null {
  const state = cliState(inputs);
  return state.kind === "missing" || state.kind === "danglingOurs" ? null : inputs.cliVersion;
}
