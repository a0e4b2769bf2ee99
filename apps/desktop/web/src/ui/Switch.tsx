import { Switch as BaseSwitch } from "@base-ui/react/switch";

export interface SwitchProps {
  checked: boolean;
  disabled?: boolean;
  label: string;
  onChange(checked: boolean): void;
}

export function Switch({ checked, disabled, label, onChange }: SwitchProps) {
  return (
    <BaseSwitch.Root
      checked={checked}
      disabled={disabled}
      aria-label={label}
      onCheckedChange={(next) => onChange(next)}
      className="inline-flex h-5 w-9 shrink-0 items-center rounded-full border border-transparent bg-input p-0.5 transition-colors data-checked:bg-primary data-disabled:cursor-not-allowed data-disabled:opacity-50"
    >
      <BaseSwitch.Thumb className="size-4 rounded-full bg-background shadow-sm transition-transform data-checked:translate-x-4 dark:bg-foreground" />
    </BaseSwitch.Root>
  );
}
