import { Dialog as BaseDialog } from "@base-ui/react/dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";

import { cn } from "./cn";

export interface ModalProps {
  open: boolean;
  /** Asked for every close request (cross, overlay, Escape); it may refuse. */
  onClose(): void;
  title: string;
  description: ReactNode;
  /** Whether the close cross shows in the top right corner. */
  closeCross?: boolean;
  wide?: boolean;
  footer: ReactNode;
  children?: ReactNode;
  testId?: string;
}

/** A modal dialog: a dimmed overlay and a centred panel with its title, description, body and buttons. */
export function Modal({
  open,
  onClose,
  title,
  description,
  closeCross = true,
  wide,
  footer,
  children,
  testId,
}: ModalProps) {
  return (
    <BaseDialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next) onClose();
      }}
    >
      <BaseDialog.Portal>
        <BaseDialog.Backdrop className="fixed inset-0 z-40 bg-black/50" />
        <BaseDialog.Popup
          data-testid={testId}
          className={cn(
            "fixed top-1/2 left-1/2 z-50 flex max-h-[calc(100vh-3rem)] w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2",
            "flex-col gap-4 overflow-y-auto rounded-lg border bg-popover p-6 text-popover-foreground shadow-lg",
            wide ? "max-w-2xl" : "max-w-lg",
          )}
        >
          <div className="flex flex-col gap-1.5 pr-6">
            <BaseDialog.Title className="text-lg font-semibold">{title}</BaseDialog.Title>
            <BaseDialog.Description className="text-sm text-muted-foreground">{description}</BaseDialog.Description>
          </div>
          {children}
          <div className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">{footer}</div>
          {closeCross && (
            <BaseDialog.Close
              aria-label="Close"
              className="absolute top-4 right-4 rounded-sm opacity-70 transition-opacity hover:opacity-100"
            >
              <X className="size-4" aria-hidden="true" />
            </BaseDialog.Close>
          )}
        </BaseDialog.Popup>
      </BaseDialog.Portal>
    </BaseDialog.Root>
  );
}
