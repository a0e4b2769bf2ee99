import type { MouseEvent } from "react";

import { startDragging } from "../bridge";

/** A single primary press on a drag region moves the window; a double click is the window manager's. */
export function onDragPress(e: MouseEvent) {
  if (e.button !== 0 || e.detail > 1) return;
  e.preventDefault();
  startDragging().catch(() => {});
}
