import { LoaderCircle } from "lucide-react";

import { onDragPress } from "./drag";

export function LoadingScreen() {
  return (
    <div className="flex h-full flex-col">
      <div data-testid="drag-strip" className="h-10 shrink-0" onMouseDown={onDragPress} />
      <div className="flex flex-1 items-center justify-center">
        <LoaderCircle role="status" aria-label="Loading" className="size-6 animate-spin text-muted-foreground" />
      </div>
    </div>
  );
}
