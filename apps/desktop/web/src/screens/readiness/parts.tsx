// Small pieces the readiness card and the local-tool dialogs share.
import { Check, Circle, CircleX, LoaderCircle } from "lucide-react";
import type { ReactNode } from "react";

import { Button } from "../../ui/Button";
import { cn } from "../../ui/cn";
import type { StepState } from "./cliInstall";

export type BoxTone = "ok" | "warning" | "error" | "muted";

const boxTones: Record<BoxTone, string> = {
  ok: "border-success/40 bg-success/10 text-success",
  warning: "border-warning/40 bg-warning/10 text-warning",
  error: "border-destructive/40 bg-destructive/10 text-destructive",
  muted: "border-border bg-muted text-muted-foreground",
};

/** A bordered box in the tone of an outcome. */
export function ToneBox({ tone, children, testId }: { tone: BoxTone; children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} data-tone={tone} className={cn("rounded-md border px-3 py-2 text-sm", boxTones[tone])}>
      {children}
    </div>
  );
}

export function Mono({ children }: { children: ReactNode }) {
  return <code className="font-mono text-[0.85em]">{children}</code>;
}

function StepIcon({ state }: { state: StepState }) {
  switch (state) {
    case "done":
      return <Check className="size-4 shrink-0 text-success" aria-hidden="true" />;
    case "error":
      return <CircleX className="size-4 shrink-0 text-destructive" aria-hidden="true" />;
    case "active":
      return <LoaderCircle className="size-4 shrink-0 animate-spin text-warning" aria-hidden="true" />;
    default:
      return <Circle className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />;
  }
}

/** An ordered list of steps, each with the icon and colour of its state. */
export function StepList({ steps }: { steps: { text: string; state: StepState }[] }) {
  return (
    <ol className="flex flex-col gap-2 text-sm">
      {steps.map((step) => (
        <li key={step.text} data-state={step.state} className="flex items-start gap-2">
          <StepIcon state={step.state} />
          <span className={cn(step.state === "done" && "text-success", step.state === "error" && "text-destructive")}>
            {step.text}
          </span>
        </li>
      ))}
    </ol>
  );
}

/** What to add to the shell's startup file when the install directory is not on PATH. */
export function PathHint({ dir }: { dir: string }) {
  return (
    <div data-testid="path-hint" className="flex flex-col gap-2 text-sm">
      <p>
        Your shell did not report <Mono>{dir}</Mono> on PATH. If a new terminal cannot run <Mono>zarn --version</Mono>,
        add this line to your shell startup file and reopen the terminal:
      </p>
      <pre className="overflow-x-auto rounded-md bg-muted px-3 py-2 font-mono text-xs">{`export PATH="${dir}:$PATH"`}</pre>
      <p className="text-muted-foreground">
        Common files are <Mono>~/.zprofile</Mono> for zsh login shells and <Mono>~/.bash_profile</Mono> for bash login
        shells.
      </p>
    </div>
  );
}

/** The buttons of a local-tool dialog: "Close" once done, else "Cancel" and the action, both held while busy. */
export function ToolDialogButtons(props: {
  done: boolean;
  busy: boolean;
  primary: string;
  onPrimary(): void;
  onClose(): void;
}) {
  if (props.done) return <Button onClick={props.onClose}>Close</Button>;
  return (
    <>
      <Button variant="outline" disabled={props.busy} onClick={props.onClose}>
        Cancel
      </Button>
      <Button disabled={props.busy} onClick={props.onPrimary}>
        {props.primary}
      </Button>
    </>
  );
}
