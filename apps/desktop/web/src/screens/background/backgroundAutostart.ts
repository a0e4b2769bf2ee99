// The background-mode switch: the service's status, read at start and after
// every toggle, and one toggle at a time.

import { useCallback, useEffect, useRef, useState } from "react";

import type { DaemonAutostart, DaemonAutostartStatus } from "../../bindings";

export interface BackgroundAutostartApi {
  daemonAutostartStatus(): Promise<DaemonAutostartStatus>;
  setDaemonAutostart(enabled: boolean): Promise<DaemonAutostart>;
}

export interface BackgroundAutostart {
  status: DaemonAutostartStatus | null;
  busy: boolean;
  error: string | null;
  toggle(enabled: boolean): void;
}

export const toggleFailedText = "couldn't change background autostart";

/** The error a toggle leaves: the reason of a `failed` result, none otherwise. */
export function toggleError(result: DaemonAutostart): string | null {
  return result.kind === "failed" ? result.reason : null;
}

export function useBackgroundAutostart(api: BackgroundAutostartApi): BackgroundAutostart {
  const [status, setStatus] = useState<DaemonAutostartStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  const toggling = useRef(false);

  // A failed read keeps the status read before.
  const read = useCallback(async () => {
    try {
      const s = await api.daemonAutostartStatus();
      if (alive.current) setStatus(s);
    } catch {
      /* keeps the last status */
    }
  }, [api]);

  useEffect(() => {
    alive.current = true;
    void read();
    return () => {
      alive.current = false;
    };
  }, [read]);

  const toggle = useCallback(
    (enabled: boolean) => {
      if (toggling.current) return;
      toggling.current = true;
      setBusy(true);
      setError(null);
      void api
        .setDaemonAutostart(enabled)
        .then(
          (result) => toggleError(result),
          () => toggleFailedText,
        )
        .then(async (text) => {
          toggling.current = false;
          if (!alive.current) return;
          setError(text);
          setBusy(false);
          await read();
        });
    },
    [api, read],
  );

  return { status, busy, error, toggle };
}
