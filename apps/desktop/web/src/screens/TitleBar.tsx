import { onDragPress } from "./drag";

/** The strip at the top of the launch screen; pressing and dragging it moves the window. */
export function TitleBar() {
  return (
    <div
      data-testid="title-bar"
      onMouseDown={onDragPress}
      className="flex h-7 w-full shrink-0 items-center justify-center border-b bg-sidebar text-sidebar-foreground select-none"
    >
      <span className="pointer-events-none text-xs font-semibold">zarn</span>
    </div>
  );
}
