import { useId } from 'react';

interface SwitchRowProps {
  title: string;
  description: string;
  checked: boolean;
  onChange: () => void;
}

export function SwitchRow({ title, description, checked, onChange }: SwitchRowProps) {
  const headingId = useId();
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <h3 id={headingId} className="font-medium">
          {title}
        </h3>
        <p className="text-sm text-(--on-surface-variant)">{description}</p>
      </div>
      <label className="relative inline-flex h-6 w-11 shrink-0 cursor-pointer">
        <input type="checkbox" aria-labelledby={headingId} checked={checked} onChange={onChange} className="peer sr-only" />
        <span className="h-6 w-11 rounded-full bg-(--surface-container-high) peer-checked:bg-(--primary)" />
        <span className="absolute top-[2px] left-[2px] size-5 rounded-full border border-[oklch(87.2%_0.01_258.338)] bg-(--on-surface) transition-all duration-150 peer-checked:translate-x-5 peer-checked:border-white" />
      </label>
    </div>
  );
}
