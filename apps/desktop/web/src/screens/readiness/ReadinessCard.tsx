import { BookOpen, Check, Circle, RefreshCw, TriangleAlert } from "lucide-react";

import { Button } from "../../ui/Button";
import { cn } from "../../ui/cn";
import type { CliNotice } from "./cliInstall";
import { Mono, ToneBox } from "./parts";
import type { ReadinessItem, Tone } from "./readinessItems";

/** The last CLI install's outcome, above the checklist. */
export function CliNoticeBox({ notice }: { notice: CliNotice }) {
  switch (notice.kind) {
    case "idle":
      return null;
    case "installing":
      return (
        <ToneBox tone="muted" testId="cli-notice">
          Installing the bundled CLI...
        </ToneBox>
      );
    default:
      return (
        <ToneBox tone={notice.kind} testId="cli-notice">
          <p>{notice.msg}</p>
          {notice.kind === "warning" && notice.dir && (
            <p className="mt-1 text-foreground">
              If a new terminal cannot run <Mono>zarn --version</Mono>, open the CLI dialog for the shell-specific PATH
              line.
            </p>
          )}
        </ToneBox>
      );
  }
}

function ToneIcon({ tone }: { tone: Tone }) {
  switch (tone) {
    case "ok":
      return <Check className="mt-0.5 size-4 shrink-0 text-success" aria-label="ok" />;
    case "warn":
      return <TriangleAlert className="mt-0.5 size-4 shrink-0 text-warning" aria-label="warning" />;
    case "action":
      return <TriangleAlert className="mt-0.5 size-4 shrink-0 text-destructive" aria-label="needs action" />;
    case "pending":
      return <Circle className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-label="pending" />;
  }
}

export interface ReadinessCardProps {
  items: ReadinessItem[];
  notice: CliNotice;
  onRecheck(): void;
}

/** "Claude Code readiness": the checklist of the signed-in screen. */
export function ReadinessCard({ items, notice, onRecheck }: ReadinessCardProps) {
  return (
    <section
      data-testid="readiness-card"
      className="flex flex-col gap-3 rounded-xl border bg-card p-4 text-card-foreground"
    >
      <div className="flex items-center gap-2">
        <BookOpen className="size-4 text-muted-foreground" aria-hidden="true" />
        <h2 className="flex-1 text-sm font-semibold">Claude Code readiness</h2>
        <Button variant="outline" size="sm" className="h-7 px-2 text-xs" onClick={onRecheck}>
          <RefreshCw className="size-3.5" aria-hidden="true" />
          Recheck
        </Button>
      </div>
      <CliNoticeBox notice={notice} />
      <ol className="flex flex-col gap-3">
        {items.map((item) => (
          <li
            key={item.key}
            data-testid={`readiness-${item.key}`}
            data-tone={item.tone}
            className="flex items-start gap-2.5"
          >
            <ToneIcon tone={item.tone} />
            <div className="min-w-0 flex-1">
              <div className="text-sm font-medium">{item.title}</div>
              <div className={cn("text-xs break-words text-muted-foreground")}>{item.detail}</div>
            </div>
            {item.actionLabel && item.action && (
              <Button variant="outline" size="sm" className="h-7 px-2 text-xs" onClick={item.action}>
                {item.actionLabel}
              </Button>
            )}
          </li>
        ))}
      </ol>
    </section>
  );
}
