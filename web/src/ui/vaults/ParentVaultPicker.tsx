// Where a vault sits in the sidebar: top level or inside one of the vaults the user manages.
import type { ParentOption } from './access';

interface ParentVaultPickerProps {
  value: string | null;
  onChange: (parentId: string | null) => void;
  options: ParentOption[];
}

export function ParentVaultPicker({ value, onChange, options }: ParentVaultPickerProps) {
  return (
    <div className="field">
      <label htmlFor="v-parent">Parent vault</label>
      <select id="v-parent" className="in" value={value ?? ''} onChange={(e) => onChange(e.target.value || null)}>
        <option value="">None (top level)</option>
        {options.map((o) => (
          <option key={o.id} value={o.id}>
            {o.label}
          </option>
        ))}
      </select>
      <p className="hint small muted">Shows this vault inside the parent in the sidebar. It doesn’t change who can open either vault.</p>
    </div>
  );
}
