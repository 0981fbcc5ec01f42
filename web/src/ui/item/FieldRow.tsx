// One field of the item view: label, value (masked until revealed when secret), at most one
// remark, and the Reveal, Large and Copy buttons the user's rights allow.
import { useState } from 'react';
import type { Strength } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { Badge, Meter } from '../components/bits';
import { copyToClipboard } from '../clipboard';
import { call } from '../coreCalls';
import { useToast } from '../toast';
import { holdsValue, remarkFor, shownValue, type FieldRowData } from './fieldRows';
import { OtpCodeView } from './OtpCodeView';
import { WebLink } from './WebLink';
import { readableOn } from '../components/contrast';

interface FieldRowProps {
  itemId: string;
  row: FieldRowData;
  canCopy: boolean;
  generated: boolean;
  strength: Strength | null;
  href: string | undefined;
  expiryDays: number | null | undefined;
  onLarge: () => void;
}

export function FieldRow({ itemId, row, canCopy, generated, strength, href, expiryDays, onLarge }: FieldRowProps) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const [revealed, setRevealed] = useState(false);
  const { def, value } = row;
  const holds = holdsValue(def, canCopy);

  const copy = (text: string, label: string) =>
    run(async () => {
      const suffix = await copyToClipboard(text);
      toast(`${label} copied${suffix}`);
    });

  if (def.otp) {
    return (
      <div className="field-row" data-testid="field-row" data-field={row.key}>
        <div className="field-main">
          <span className="field-label">{def.l}</span>
          {holds ? (
            <OtpCodeView itemId={itemId} custom={row.custom} secret={value} />
          ) : (
            <span className="muted">Hidden. You can view this item but not copy its codes.</span>
          )}
        </div>
        {holds && (
          <div className="field-actions">
            <button
              type="button"
              className="btn sm"
              onClick={() =>
                run(async () => {
                  const code = await call(core, 'itemCode', row.custom === undefined ? { itemId } : { itemId, custom: row.custom });
                  if (!code) return;
                  const suffix = await copyToClipboard(code.code);
                  toast(`One-time password copied${suffix}`);
                })
              }
            >
              Copy
            </button>
          </div>
        )}
      </div>
    );
  }

  const remark = remarkFor(row, { generated, holds, expiryDays });
  const shown = shownValue(def, value, revealed, holds);
  const valueClass = ['field-value', def.secret || def.mono ? 'mono' : '', def.multi || def.mono ? 'small-value' : '', def.multi ? 'multi' : ''].filter(Boolean).join(' ');
  return (
    <div className="field-row" data-testid="field-row" data-field={row.key}>
      <div className="field-main">
        <span className="field-label">{def.l}</span>
        {def.url && !def.secret ? (
          <WebLink className={valueClass} text={value} href={href} itemId={itemId} />
        ) : (
          <span className={valueClass} data-testid="field-value">
            {shown}
          </span>
        )}
        {remark?.k === 'meter' && strength && (
          <span className="field-remark">
            <Meter pct={strength.pct} color={strength.color} />
            <span className="small" style={{ color: readableOn(strength.color) }}>
              {strength.label}
            </span>
          </span>
        )}
        {remark?.k === 'badge' && (
          <span className="field-remark">
            <Badge tone={remark.tone}>{remark.text}</Badge>
          </span>
        )}
      </div>
      <div className="field-actions">
        {holds ? (
          <>
            {def.secret && (
              <button type="button" className="btn sm" aria-pressed={revealed} onClick={() => setRevealed((r) => !r)}>
                {revealed ? 'Hide' : 'Reveal'}
              </button>
            )}
            {def.secret && !def.multi && (
              <button type="button" className="btn sm" title="Show in large type" onClick={onLarge}>
                Large
              </button>
            )}
            <button type="button" className="btn sm" onClick={() => void copy(value, def.l)}>
              Copy
            </button>
          </>
        ) : (
          <span className="muted small">View only</span>
        )}
      </div>
    </div>
  );
}
