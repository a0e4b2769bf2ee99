import { ArrowUpRight } from "lucide-react";
import { useState } from "react";

import { Button } from "../../ui/Button";
import { cn } from "../../ui/cn";
import type { ResetOutcome } from "../signin/signInFlow";
import { launchLinks, type LaunchLink, type LaunchLinkKey } from "../footer/links";

// The keys with a button, in the order they show.
const shown: readonly LaunchLinkKey[] = ["twoClaude", "claudeSetup", "userGuide", "releaseNotes"];

export interface ResourcesPanelProps {
  onOpen(url: string): void;
  /** The outcome to show under the button; none when nothing was done. */
  onDeleteLocalData(): Promise<ResetOutcome | null> | void;
  links?: readonly LaunchLink[];
}

/** The documentation links and the "Reset this device" section of the signed-in screen. */
export function ResourcesPanel({ onOpen, onDeleteLocalData, links = launchLinks }: ResourcesPanelProps) {
  const [outcome, setOutcome] = useState<ResetOutcome | null>(null);
  const [busy, setBusy] = useState(false);
  const reset = () => {
    const pending = onDeleteLocalData();
    if (!pending) return;
    setBusy(true);
    setOutcome(null);
    void pending.then((o) => setOutcome(o)).finally(() => setBusy(false));
  };
  const present = shown.flatMap((key) => links.filter((l) => l.key === key && l.url).slice(0, 1));
  return (
    <div data-testid="resources-panel" className="flex flex-col gap-4">
      {present.length > 0 && (
        <div className="flex flex-wrap items-center gap-2">
          <h2 className="mr-1 flex items-center gap-1 text-sm font-semibold">
            Resources
            <ArrowUpRight className="size-3.5" aria-hidden="true" />
          </h2>
          {present.map((link) => (
            <a
              key={link.key}
              href={link.url}
              onClick={(e) => {
                e.preventDefault();
                onOpen(link.url);
              }}
              className="inline-flex h-7 items-center gap-1 rounded-md border bg-background px-2.5 text-xs font-medium hover:bg-accent"
            >
              {link.label}
              <ArrowUpRight className="size-3" aria-hidden="true" />
            </a>
          ))}
        </div>
      )}
      <details className="group text-sm">
        <summary className="cursor-pointer text-muted-foreground select-none">Reset this device</summary>
        <div className="mt-2 flex flex-col items-start gap-2">
          <p className="text-muted-foreground">
            Removes local metadata and caches from this device. It does not delete your Tavlo account.
          </p>
          <Button
            size="sm"
            className="h-7 bg-destructive-solid px-2.5 text-xs text-white hover:bg-destructive-solid/90"
            disabled={busy}
            onClick={reset}
          >
            Delete local account data
          </Button>
          {outcome && (
            <p
              role="status"
              data-testid="reset-outcome"
              className={cn("text-xs", outcome.kind === "error" ? "text-destructive" : "text-success")}
            >
              {outcome.msg}
            </p>
          )}
        </div>
      </details>
    </div>
  );
}
