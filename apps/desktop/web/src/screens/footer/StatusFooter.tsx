import { Download } from "lucide-react";

import type { FooterStatus } from "./footerStatus";

export interface StatusFooterProps {
  status: FooterStatus;
  onInstallCli(): void;
  onCheckForUpdates(): void;
  onOpenReleases(): void;
}

/** One line at the bottom edge: the versions, the CLI button and the update check. */
export function StatusFooter({ status, onInstallCli, onCheckForUpdates, onOpenReleases }: StatusFooterProps) {
  const checking = status.check === "checking";
  // Inline, not flex: flex items would drop the blanks around the separators.
  return (
    <footer
      data-testid="status-footer"
      className="fixed inset-x-0 bottom-0 z-30 overflow-hidden border-t bg-background px-3 py-1.5 text-xs leading-5 whitespace-pre text-foreground shadow-[0_-1px_3px_rgb(0_0_0/0.05)]"
    >
      <span>app v{status.appVersion} · </span>
      <span data-testid="footer-daemon">{status.daemon}</span>
      <span> · </span>
      <span data-testid="footer-cli">{status.cli}</span>
      <span> · </span>
      <button
        type="button"
        title="Install or repair the bundled zarn CLI"
        onClick={onInstallCli}
        className="inline-flex items-center gap-1 rounded border px-1.5 align-middle leading-4 hover:bg-accent"
      >
        <Download className="size-3" aria-hidden="true" />
        {status.cliButton}
      </button>
      <span> · </span>
      <button
        type="button"
        title="Force a fresh check for a newer zarn release"
        disabled={checking}
        onClick={onCheckForUpdates}
        className="underline underline-offset-2 disabled:opacity-60"
      >
        {checking ? "checking…" : "check for updates"}
      </button>
      {status.update === "update_available" && (
        <>
          <span> </span>
          <button
            type="button"
            title="A newer zarn release is available — open the downloads page"
            onClick={onOpenReleases}
            className="text-warning underline underline-offset-2"
          >
            ⚠ update available
          </button>
        </>
      )}
      {status.check === "ok" && (status.update === "up_to_date" || status.update === "dev_ahead") && (
        <span className="text-success"> ✓ up to date{status.update === "dev_ahead" ? " (dev build)" : ""}</span>
      )}
      {status.check === "ok" && status.update === "unknown" && (
        <span className="text-muted-foreground"> · nothing to update</span>
      )}
      {status.checkFailure !== null && (
        <span data-testid="footer-check-failed" className="text-destructive">
          {" "}
          · update check failed: {status.checkFailure}
        </span>
      )}
    </footer>
  );
}
