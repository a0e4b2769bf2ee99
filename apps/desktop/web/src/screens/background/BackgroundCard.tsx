import { LoaderCircle, Power } from "lucide-react";

import { Switch } from "../../ui/Switch";
import type { BackgroundAutostart } from "./backgroundAutostart";

/** "Run zarn in the background": shown once the service's status is known. */
export function BackgroundCard({ autostart }: { autostart: BackgroundAutostart }) {
  const { status, busy, error, toggle } = autostart;
  if (!status) return null;
  return (
    <section
      data-testid="background-card"
      className="flex flex-col gap-3 rounded-xl border bg-card p-4 text-card-foreground"
    >
      <div className="flex items-center gap-2">
        <Power className="size-4 text-muted-foreground" aria-hidden="true" />
        <h2 className="text-sm font-semibold">Run zarn in the background</h2>
      </div>
      <p className="text-xs text-muted-foreground">
        Keep zarn running across logout and reboot so your agents stay reachable without this window open. Optional —
        turn it on now or any time later.
      </p>
      <div className="flex items-start gap-3">
        <Switch
          checked={status.enabled}
          disabled={busy || !status.supported}
          label="Keep zarn running in the background"
          onChange={toggle}
        />
        <div className="flex min-w-0 flex-col gap-1 text-sm">
          <span>{status.enabled ? "On — zarn stays running in the background" : "Off — runs only while open"}</span>
          {busy && (
            <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
              <LoaderCircle className="size-3 animate-spin" aria-hidden="true" />
              Restarting zarn… you can keep using the app.
            </span>
          )}
          {!busy && !status.supported && status.reason && (
            <span className="text-xs text-muted-foreground">{status.reason}</span>
          )}
          {!busy && error && <span className="text-xs text-destructive">{error}</span>}
        </div>
      </div>
    </section>
  );
}
