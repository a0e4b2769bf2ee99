import { Separator } from "@base-ui/react/separator";
import { CircleCheck, ExternalLink, KeyRound, LoaderCircle, LogIn, TriangleAlert } from "lucide-react";
import { useId, useState, type FormEvent } from "react";

import tavloLogo from "../../assets/tavlo-logo.svg";
import { Badge } from "../../ui/Badge";
import { Button } from "../../ui/Button";
import { cn } from "../../ui/cn";
import { defaultProfile, isBusy, type SignInPhase } from "./signInFlow";

/**
 * The key field's hint: the service's own prefix of a user API key, the one the
 * core is built with (a test of the build holds the two together).
 */
const userKeyHint = "tvl_user_...";

export function signInBadgeLabel(phase: SignInPhase): string {
  switch (phase.kind) {
    case "idle":
      return "Signed out";
    case "openingBrowser":
      return "Opening browser";
    case "waitingForBrowser":
      return "Waiting for sign-in";
    case "minting":
      return "Finishing sign-in";
    case "signedIn":
      return phase.handle ? `Signed in as @${phase.handle}` : "Signed in";
    case "error":
      return "Sign-in failed";
  }
}

export function SignInStatusBadge({ phase }: { phase: SignInPhase }) {
  const tone =
    phase.kind === "signedIn"
      ? "border-success/40 text-success"
      : phase.kind === "error"
        ? "border-destructive/40 text-destructive"
        : undefined;
  return (
    <Badge variant="outline" className={cn("shrink-0", tone)} data-testid="sign-in-status">
      {isBusy(phase) && <LoaderCircle className="size-3 animate-spin" aria-hidden="true" />}
      {phase.kind === "signedIn" && <CircleCheck className="size-3" aria-hidden="true" />}
      {phase.kind === "error" && <TriangleAlert className="size-3" aria-hidden="true" />}
      {signInBadgeLabel(phase)}
    </Badge>
  );
}

const fieldClass =
  "h-9 w-full rounded-md border border-input bg-background px-3 text-sm placeholder:text-muted-foreground " +
  "focus-visible:outline-2 focus-visible:outline-offset-1";

function ApiKeyForm({ onSubmit }: { onSubmit(profile: string, baseUrl: string, apiKey: string): void }) {
  const [profile, setProfile] = useState(defaultProfile);
  const [apiKey, setApiKey] = useState("");
  const ids = { profile: useId(), key: useId() };
  const ready = profile.trim() !== "" && apiKey.trim() !== "";

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (ready) onSubmit(profile.trim(), "", apiKey.trim());
  };

  return (
    <form className="flex flex-col gap-3" onSubmit={submit} aria-label="API key sign-in">
      <div className="flex flex-col gap-1.5">
        <label htmlFor={ids.profile} className="text-sm font-medium">
          Profile
        </label>
        <input
          id={ids.profile}
          className={fieldClass}
          value={profile}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setProfile(e.target.value)}
        />
      </div>
      <div className="flex flex-col gap-1.5">
        <label htmlFor={ids.key} className="text-sm font-medium">
          User API key
        </label>
        <input
          id={ids.key}
          type="password"
          className={fieldClass}
          value={apiKey}
          placeholder={userKeyHint}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setApiKey(e.target.value)}
        />
      </div>
      <Button type="submit" disabled={!ready}>
        Save account
      </Button>
    </form>
  );
}

export interface SignInCardProps {
  signInPhase: SignInPhase;
  onBrowserSignIn(): void;
  onApiKeySubmit(profile: string, baseUrl: string, apiKey: string): void;
  onRetrySignIn(): void;
  onCancelSignIn(): void;
}

export function SignInCard({
  signInPhase: phase,
  onBrowserSignIn,
  onApiKeySubmit,
  onRetrySignIn,
  onCancelSignIn,
}: SignInCardProps) {
  const [showApiKey, setShowApiKey] = useState(false);
  const formId = useId();
  const busy = isBusy(phase);

  return (
    <section className="flex w-full max-w-[31rem] flex-col gap-5 rounded-xl border bg-card p-6 text-card-foreground shadow-sm">
      <img src={tavloLogo} alt="Tavlo" className="mx-auto h-9" />
      <div className="flex items-start justify-between gap-3">
        <div>
          <h2 className="text-lg font-semibold">Login</h2>
          <p className="text-sm text-muted-foreground">Connect this device to your account.</p>
        </div>
        <SignInStatusBadge phase={phase} />
      </div>

      {phase.kind === "waitingForBrowser" && phase.url && (
        <div className="flex flex-col gap-2 rounded-lg border bg-muted/50 p-3 text-sm">
          <p>Continue sign-in in your browser.</p>
          <a
            href={phase.url}
            target="_blank"
            rel="noreferrer noopener"
            className="inline-flex h-9 w-full items-center gap-2 rounded-md border bg-background px-3 text-sm font-medium hover:bg-accent"
          >
            <ExternalLink className="size-4 shrink-0" aria-hidden="true" />
            <span className="shrink-0">Open sign-in page</span>
            <span className="ml-auto min-w-0 truncate font-mono text-xs text-muted-foreground">{phase.url}</span>
          </a>
        </div>
      )}

      {phase.kind === "error" && (
        <div
          role="alert"
          className="flex items-start gap-2 rounded-lg border border-destructive/40 p-3 text-sm text-destructive"
        >
          <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
          <p>{phase.message}</p>
        </div>
      )}

      <div className="flex flex-col gap-2">
        <Button className="h-11 w-full font-semibold" disabled={busy} onClick={onBrowserSignIn}>
          {busy ? (
            <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
          ) : (
            <LogIn className="size-4" aria-hidden="true" />
          )}
          Sign in with browser
        </Button>
        {busy && (
          <Button variant="secondary" className="w-full" onClick={onCancelSignIn}>
            Cancel sign-in
          </Button>
        )}
        {phase.kind === "error" && (
          <Button variant="secondary" className="w-full" onClick={onRetrySignIn}>
            Retry sign-in
          </Button>
        )}
      </div>

      <Separator className="h-px bg-border" />
      <div className="flex flex-col gap-4">
        <Button
          variant="outline"
          className="w-full"
          aria-expanded={showApiKey}
          aria-controls={formId}
          onClick={() => setShowApiKey((shown) => !shown)}
        >
          <KeyRound className="size-4" aria-hidden="true" />
          Use API key
        </Button>
        {/* Hidden rather than removed, so the fields keep their text. */}
        <div id={formId} hidden={!showApiKey}>
          <ApiKeyForm onSubmit={onApiKeySubmit} />
        </div>
      </div>
    </section>
  );
}
