// The footer's "check for updates": one fresh check at a time, its outcome
// shown for a while.

import { useCallback, useEffect, useRef, useState } from "react";

import type { UpdateStatus } from "../../bindings";
import { errorText } from "../frame";
import type { UpdateCheck } from "./footerStatus";

export const updateCheckHoldMs = 10_000;

export function useUpdateCheck(
  updateCheck: () => Promise<UpdateStatus>,
  store: (status: UpdateStatus) => void,
): { updateCheck: UpdateCheck; runUpdateCheck(): void } {
  const [state, setState] = useState<UpdateCheck>({ kind: "idle" });
  const checking = useRef(false);

  useEffect(() => {
    if (state.kind !== "ok" && state.kind !== "error") return;
    const timer = setTimeout(() => setState({ kind: "idle" }), updateCheckHoldMs);
    return () => clearTimeout(timer);
  }, [state]);

  const runUpdateCheck = useCallback(() => {
    if (checking.current) return;
    checking.current = true;
    setState({ kind: "checking" });
    updateCheck()
      .then((status) => {
        store(status);
        setState({ kind: "ok" });
      })
      .catch((failure) => setState({ kind: "error", text: errorText(failure) }))
      .finally(() => {
        checking.current = false;
      });
  }, [updateCheck, store]);

  return { updateCheck: state, runUpdateCheck };
}
