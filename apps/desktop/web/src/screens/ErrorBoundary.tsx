import { TriangleAlert } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

import { log, LogLevel } from "../bridge";
import { Button } from "../ui/Button";

interface Props {
  label?: string;
  children: ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Catches a render failure below it, reports it to the core's log and offers a way back. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const label = this.props.label ?? "app";
    console.error("[ErrorBoundary] uncaught render error", label, error, info);
    const stack = error instanceof Error ? (error.stack ?? "") : "";
    const text = `[ErrorBoundary:${label}] ${messageOf(error)}\n${stack}\n${info.componentStack ?? ""}`;
    try {
      log(LogLevel.Error, text).catch(() => {});
    } catch {
      // Reporting is best effort.
    }
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const heading = this.props.label ? `Something went wrong in ${this.props.label}` : "Something went wrong";
    return (
      <div
        role="alert"
        className="m-6 flex max-w-2xl flex-col gap-3 rounded-lg border border-destructive/40 bg-card p-5"
      >
        <div className="flex items-center gap-2 text-destructive">
          <TriangleAlert className="size-5" aria-hidden="true" />
          <h2 className="text-base font-semibold">{heading}</h2>
        </div>
        <p className="text-sm text-muted-foreground">
          The view hit an unexpected error and stopped rendering. The rest of the app is still running — try again, or
          reload.
        </p>
        <pre className="max-h-40 overflow-auto rounded-md bg-muted p-3 font-mono text-xs whitespace-pre-wrap">
          {messageOf(this.state.error)}
        </pre>
        <div className="flex gap-2">
          <Button onClick={() => this.setState({ error: null, failed: false })}>Try again</Button>
          <Button variant="outline" onClick={() => window.location.reload()}>
            Reload app
          </Button>
        </div>
      </div>
    );
  }
}
