import { onDragPress } from "./drag";

/** In place of the loading screen while the daemon cannot be used: why, and that the app keeps trying. */
export function OfflineScreen({ reason }: { reason: string }) {
  return (
    <div className="flex h-full flex-col">
      <div data-testid="drag-strip" className="h-10 shrink-0" onMouseDown={onDragPress} />
      <div className="flex flex-1 items-center justify-center p-6">
        <div role="alert" className="flex max-w-md flex-col gap-2 text-center">
          <h1 className="text-lg font-semibold">Offline</h1>
          <p data-testid="offline-reason" className="text-sm break-words">
            {reason}
          </p>
          <p className="text-xs text-muted-foreground">zarn keeps trying and goes on once its daemon answers.</p>
        </div>
      </div>
    </div>
  );
}
