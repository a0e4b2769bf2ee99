import { Separator } from "@base-ui/react/separator";
import type { ReactNode } from "react";

import tavloLooking from "../assets/tavlo-looking.gif";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import type { AccountSummary } from "./accountSummary";
import { SignInCard, type SignInCardProps } from "./signin/SignInCard";
import { TitleBar } from "./TitleBar";

const previewLines = ["Usage and cost tracking", "Agent work boards", "Planning previews"];
const releaseTiles = ["Sign in with Tavlo", "Install the bundled CLI", "Follow releases from this app"];

/** The window column of both variants: the title bar over a scrolling area. */
function LaunchFrame({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-full flex-col">
      <TitleBar />
      <main className="flex-1 overflow-y-auto">{children}</main>
    </div>
  );
}

export function SignedOutScreen({ signIn }: { signIn: SignInCardProps }) {
  return (
    <LaunchFrame>
      <div className="mx-auto flex max-w-[72rem] flex-col gap-10 px-8 py-12 pb-24 lg:flex-row lg:items-center">
        <div className="flex flex-1 flex-col gap-5">
          <Badge variant="outline">Public desktop preview</Badge>
          <h1 className="text-4xl font-semibold tracking-tight">Zarn</h1>
          <p className="max-w-xl text-muted-foreground">
            Sign in, install the CLI, and connect Claude Code today. The full local-agent control surface is coming
            through the desktop app.
          </p>
          <ul className="flex flex-col gap-2 text-sm">
            {previewLines.map((line) => (
              <li key={line} className="flex items-center gap-2">
                <span className="size-1.5 rounded-full bg-primary" aria-hidden="true" />
                {line}
              </li>
            ))}
          </ul>
        </div>
        <div className="w-full lg:w-auto lg:min-w-[26rem] lg:max-w-[31rem]">
          <SignInCard {...signIn} />
        </div>
      </div>
    </LaunchFrame>
  );
}

export interface SignedInScreenProps {
  account: AccountSummary;
  onSignOut(): void;
  /** Under the release panel's separator. */
  resources?: ReactNode;
  /** The right column. */
  side?: ReactNode;
}

export function SignedInScreen({ account, onSignOut, resources, side }: SignedInScreenProps) {
  return (
    <LaunchFrame>
      <div className="mx-auto flex max-w-[80rem] flex-col gap-6 px-8 py-8 pb-24">
        <header className="flex items-center gap-3">
          <img src={tavloLooking} alt="Tavlo" className="size-11 shrink-0 rounded-full" />
          <div className="min-w-0 flex-1">
            <div className="truncate text-lg font-semibold" data-testid="account-name">
              {account.name}
            </div>
            <div className="truncate text-sm text-muted-foreground">{account.email || account.handle}</div>
            {account.profile !== "default" && (
              <div className="text-xs text-muted-foreground">Profile {account.profile}</div>
            )}
          </div>
          <Button variant="outline" onClick={onSignOut}>
            Sign out
          </Button>
        </header>
        <section className="flex flex-col gap-6 lg:flex-row">
          <div className="flex flex-1 flex-col gap-4 rounded-xl border bg-card p-6">
            <Badge variant="secondary">First public desktop release</Badge>
            <h1 className="text-3xl font-semibold tracking-tight">Zarn</h1>
            <p className="max-w-2xl text-muted-foreground">
              Let your Claude Code sessions talk to each other without copy-pasting. The local-agent control surface is
              rolling out in the next releases.
            </p>
            <div className="grid gap-3 sm:grid-cols-3">
              {releaseTiles.map((tile) => (
                <div key={tile} className="rounded-lg border bg-background p-3 text-sm font-medium">
                  {tile}
                </div>
              ))}
            </div>
            <Separator className="h-px bg-border" />
            {resources}
          </div>
          <div className="flex flex-col gap-4 lg:w-96 lg:shrink-0">{side}</div>
        </section>
      </div>
    </LaunchFrame>
  );
}
