import { Modal } from "../../ui/Dialog";
import type { CliResolution } from "../../bindings";
import { cliDialogBusy, cliStepStates, type CliDialog } from "./cliInstall";
import { PathHint, StepList, ToneBox, ToolDialogButtons } from "./parts";

const busyLabels = { checking: "Checking...", mutating: "Working...", refreshing: "Refreshing..." } as const;

export interface CliInstallDialogProps {
  dialog: CliDialog;
  cliResolution: CliResolution | null;
  onInstall(): void;
  onClose(): void;
}

export function CliInstallDialog({ dialog, cliResolution, onInstall, onClose }: CliInstallDialogProps) {
  if (!dialog.open) return null;
  const busy = cliDialogBusy(dialog);
  const states = cliStepStates(dialog.phase);
  const texts = [
    "Check the bundled zarn command from this app.",
    "Install or repair the app-managed CLI target.",
    cliResolution?.hook.kind === "hostMissing"
      ? "Refresh terminal status and note that Claude Code is not installed."
      : "Refresh terminal and Claude Code integration status.",
  ];
  const outcome = dialog.outcome;
  const primary = dialog.phase in busyLabels ? busyLabels[dialog.phase as keyof typeof busyLabels] : "Install CLI";
  return (
    <Modal
      open
      wide
      testId="cli-install-dialog"
      onClose={onClose}
      closeCross={!busy}
      title="Install command-line integration"
      description="Zarn installs its bundled CLI into your user-local bin directory and then checks whether your login shell can resolve it. It does not silently edit shell startup files, because users can run different shells and dotfile setups."
      footer={
        <ToolDialogButtons
          done={dialog.phase === "done"}
          busy={busy}
          primary={primary}
          onPrimary={onInstall}
          onClose={onClose}
        />
      }
    >
      <StepList steps={texts.map((text, i) => ({ text, state: states[i]! }))} />
      {outcome && (
        <ToneBox tone={outcome.kind} testId="cli-outcome">
          <p>{outcome.msg}</p>
          {outcome.kind === "warning" && outcome.dir && (
            <div className="mt-2 text-foreground">
              <PathHint dir={outcome.dir} />
            </div>
          )}
        </ToneBox>
      )}
    </Modal>
  );
}
