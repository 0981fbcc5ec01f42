// A person's or group's access to a vault: a preset, or "Custom…" with one box per right.
import { useState } from 'react';
import { has, permDescriptions, permNames, presets } from '../data/perms';
import { choose, pickerChoice, toggleRight, type PickerChoice } from './access';

interface AccessPickerProps {
  value: number;
  onChange: (value: number) => void;
  label: string;
}

export function AccessPicker({ value, onChange, label }: AccessPickerProps) {
  const [custom, setCustom] = useState(false);
  const shown = pickerChoice(value, custom);
  return (
    <div className="access-picker">
      <select
        className="in sm"
        aria-label={label}
        value={shown}
        onChange={(e) => {
          const next = choose(e.target.value as PickerChoice, value);
          setCustom(next.custom);
          onChange(next.value);
        }}
      >
        <option value="none">No access</option>
        {presets.map((p) => (
          <option key={p.key} value={p.key}>
            {p.label}
          </option>
        ))}
        <option value="custom">Custom…</option>
      </select>
      {shown === 'custom' && (
        <div className="access-bits">
          {permNames
            .filter((n) => n !== 'view')
            .map((n) => (
              <label key={n} className="check">
                <input type="checkbox" checked={has(value, n)} onChange={(e) => onChange(toggleRight(value, n, e.target.checked))} />{' '}
                {permDescriptions[n]}
              </label>
            ))}
        </div>
      )}
    </div>
  );
}
