import { Modal } from "../../ui/Dialog";
import type { PluginDialog } from "./pluginInstaller";
import { StepList, ToneBox, ToolDialogButtons } from "./parts";

export interface PluginInstallDialogProps {
  dialog: PluginDialog;
  onRun(): void;
  onClose(): void;
}

export function PluginInstallDialog({ dialog, onRun, onClose }: PluginInstallDialogProps) {
  if (!dialog.open) return null;
  const update = dialog.action === "update";
  const running = dialog.phase === "running";
  const texts = [
    "Resolve the bundled Zarn plugin installer.",
    update
      ? "Update the zarn marketplace and tavlo-peer plugin."
      : "Register the bundled marketplace and install tavlo-peer@zarn.",
    "Refresh the shared setup checklist.",
    "Restart Claude Code sessions so skills and hooks reload.",
  ];
  const outcome = dialog.outcome;
  return (
    <Modal
      open
      wide
      testId="plugin-install-dialog"
      onClose={onClose}
      closeCross={!running}
      title={update ? "Update Claude Code integration" : "Install Claude Code integration"}
      description="This runs Zarn's plugin installer against the marketplace bundled with this app. It installs the tavlo-peer skill and hooks, then you need to restart open Claude Code sessions so the cached plugin reloads."
      footer={
        <ToolDialogButtons
          done={dialog.phase === "done"}
          busy={running}
          primary={running ? "Working..." : update ? "Update plugin" : "Install plugin"}
          onPrimary={onRun}
          onClose={onClose}
        />
      }
    >
      <StepList steps={texts.map((text, i) => ({ text, state: dialog.steps[i] ?? "pending" }))} />
      {outcome && (
        <ToneBox tone={outcome.kind} testId="plugin-outcome">
          <p>{outcome.msg}</p>
          {outcome.kind === "ok" && (
            <p className="mt-1 text-foreground">
              Restart every open Claude Code session before relying on automatic message delivery.
            </p>
          )}
        </ToneBox>
      )}
    </Modal>
  );
}
