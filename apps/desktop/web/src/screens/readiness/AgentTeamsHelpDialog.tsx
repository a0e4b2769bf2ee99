import { Button } from "../../ui/Button";
import { Modal } from "../../ui/Dialog";

function CodeBox({ title, code }: { title: string; code: string }) {
  return (
    <div className="flex flex-col gap-2 rounded-md border p-3">
      <div className="text-sm font-medium">{title}</div>
      <pre className="overflow-x-auto rounded-md bg-muted px-3 py-2 font-mono text-xs">{code}</pre>
    </div>
  );
}

export function AgentTeamsHelpDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  if (!open) return null;
  return (
    <Modal
      open
      wide
      testId="agent-teams-dialog"
      onClose={onClose}
      title="Enable Agent Teams for Claude Code"
      description="Zarn can check Claude team files, but the active Claude Code session is the only place that can prove the TeamCreate tool is exposed."
      footer={<Button onClick={onClose}>Close</Button>}
    >
      <CodeBox
        title="Launch Claude Code with Agent Teams enabled"
        code="CLAUDE_CODE_EXPERIMENTAL_AGENT_TEAMS=1 claude"
      />
      <CodeBox
        title="Then verify from inside Claude Code"
        code={'zarn setup check --host claudecode --host-pid "$PPID"'}
      />
      <p className="text-sm text-muted-foreground">
        If you manage Claude through a custom launcher or shell profile, set the same environment variable there and
        restart Claude Code. Zarn will recheck the filesystem state from this app, but the tool-list check remains
        in-session by design.
      </p>
    </Modal>
  );
}
