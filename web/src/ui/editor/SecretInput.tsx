// A masked password box with Show/Hide and, where generating is allowed, Generate (the generator's
// defaults: random, the organisation's length) and a strength meter.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { Meter } from '../components/bits';
import { call } from '../coreCalls';
import { useStrength } from './useStrength';
import { readableOn } from '../components/contrast';

interface SecretInputProps {
  id: string;
  value: string;
  onChange: (value: string) => void;
  canGenerate?: boolean;
  label?: string; // accessible name when no <label> points at the box
  invalid?: boolean;
  describedBy?: string;
}

export function SecretInput({ id, value, onChange, canGenerate = false, label, invalid, describedBy }: SecretInputProps) {
  const { core } = useApp();
  const run = useRunAction();
  const [shown, setShown] = useState(false);
  const strength = useStrength(core, value, canGenerate && value !== '');
  const generate = () =>
    run(async () => {
      const made = await call(core, 'generatePassword', {});
      onChange(made.password);
      setShown(true);
    });
  return (
    <div className="secret-input">
      <div className="secret-row">
        <input
          id={id}
          className="in mono"
          type={shown ? 'text' : 'password'}
          autoComplete="new-password"
          spellCheck={false}
          value={value}
          aria-label={label}
          aria-invalid={invalid || undefined}
          aria-describedby={describedBy}
          onChange={(e) => onChange(e.target.value)}
        />
        <button type="button" className="btn sm" onClick={() => setShown((s) => !s)}>
          {shown ? 'Hide' : 'Show'}
        </button>
        {canGenerate && (
          <button type="button" className="btn sm" onClick={() => void generate()}>
            Generate
          </button>
        )}
      </div>
      {canGenerate && value !== '' && strength && (
        <div className="strength">
          <Meter pct={strength.pct} color={strength.color} />
          <span className="small" style={{ color: readableOn(strength.color) }}>
            {strength.label}
          </span>
        </div>
      )}
    </div>
  );
}
