// The screens module: the public launch screen of the desktop.
import { createRoot } from "react-dom/client";

import { ErrorBoundary } from "./ErrorBoundary";
import { PublicLaunchApp } from "./PublicLaunchApp";

export function mountPublicLaunchApp(root: HTMLElement): void {
  createRoot(root).render(
    <ErrorBoundary>
      <PublicLaunchApp />
    </ErrorBoundary>,
  );
}
