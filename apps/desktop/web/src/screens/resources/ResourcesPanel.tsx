import { ArrowUpRight } from "lucide-react";

import { Button } from "../../ui/Button";
import { launchLinks, type LaunchLink, type LaunchLinkKey } from "../footer/links";

// The keys with a button, in the order they show.
const shown: readonly LaunchLinkKey[] = ["twoClaude", "claudeSetup", "userGuide", "releaseNotes"];

export interface ResourcesPanelProps {
  onOpen(url: string): void;
  onDeleteLocalData(): void;
  links?: readonly LaunchLink[];
}

/** The documentation links and the "Reset this device" section of the signed-in screen. */
export function ResourcesPanel({ onOpen, onDeleteLocalData, links = launchLinks }: ResourcesPanelProps) {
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
            className="h-7 bg-destructive px-2.5 text-xs text-white hover:bg-destructive/90"
            onClick={onDeleteLocalData}
          >
            Delete local account data
          </Button>
        </div>
      </details>
    </div>
  );
}
