// The password generator page: the current result with its strength, Copy, Regenerate and "Save
// as new login"; the options of the random, memorable and PIN modes; and what was copied here.
// Options and the copied list live only while the page is shown.
import { useEffect, useRef, useState } from 'react';
import type { GeneratorOptions } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { copyToClipboard } from '../clipboard';
import { Meter } from '../components/bits';
import { call } from '../coreCalls';
import { ItemEditor } from '../editor/ItemEditor';
import { useStrength } from '../editor/useStrength';
import type { ViewApi } from '../state/viewState';
import { useToast } from '../toast';
import { rememberCopied, separators } from './rules';
import { readableOn } from '../components/contrast';

const modes = [
  { id: 'random', label: 'Random' },
  { id: 'memorable', label: 'Memorable' },
  { id: 'pin', label: 'PIN' },
] as const;

export function GeneratorPage({ api, heading = 'Password generator' }: { api: ViewApi; heading?: string }) {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const [options, setOptions] = useState<GeneratorOptions | null>(null);
  const [result, setResult] = useState('');
  const [copied, setCopied] = useState<string[]>([]);
  const [saving, setSaving] = useState<string | null>(null);
  const asked = useRef(0);
  const strength = useStrength(core, result);

  const generate = (next: Partial<GeneratorOptions>) =>
    run(async () => {
      const ticket = ++asked.current;
      const made = await call(core, 'generatePassword', { options: next });
      if (ticket !== asked.current) return; // a newer change already asked
      setOptions(made.options);
      setResult(made.password);
    });

  useEffect(() => {
    void generate({});
    // One fresh result from the defaults (the organisation's length) when the page opens.
  }, []);

  const change = (partial: Partial<GeneratorOptions>) => {
    if (!options) return;
    const next = { ...options, ...partial };
    setOptions(next);
    void generate(next);
  };

  // The result goes first in the copied list; copying from the list leaves the list as it is.
  const copy = (text: string, what: string, remember: boolean) =>
    run(async () => {
      const suffix = await copyToClipboard(text);
      if (remember) setCopied((list) => rememberCopied(list, text));
      toast(`${what}${suffix}`);
    });

  return (
    <section className="page full generator-page">
      {heading && <h1>{heading}</h1>}
      <div className="card padded">
        <p className="generated mono" aria-live="polite" data-testid="generated-password">
          {/* Nothing until the first answer: an empty result means no characters left, not "not asked yet". */}
          {options && (result || <span className="muted">Pick at least one character set.</span>)}
        </p>
        {strength && (
          <div className="strength">
            <Meter pct={strength.pct} color={strength.color} />
            <span className="small" style={{ color: readableOn(strength.color) }} data-testid="generated-strength">
              {strength.label} · ~{strength.bits} bits
            </span>
          </div>
        )}
        <div className="btn-row">
          <button type="button" className="btn primary" disabled={!result} onClick={() => void copy(result, 'Password copied', true)}>
            Copy
          </button>
          <button type="button" className="btn" onClick={() => options && void generate(options)}>
            Regenerate
          </button>
          <button type="button" className="btn" disabled={!result} onClick={() => setSaving(result)}>
            Save as new login
          </button>
        </div>
      </div>

      {options && (
        <div className="card padded">
          <div className="tabs" role="tablist" aria-label="Password type">
            {modes.map((m) => (
              <button
                key={m.id}
                type="button"
                role="tab"
                aria-selected={options.mode === m.id}
                className={options.mode === m.id ? 'tab current' : 'tab'}
                onClick={() => change({ mode: m.id })}
              >
                {m.label}
              </button>
            ))}
          </div>
          {options.mode === 'random' && (
            <div className="gen-options">
              <label className="slider">
                <span>Length: {options.length}</span>
                <input type="range" min={8} max={64} value={options.length} onChange={(e) => change({ length: Number(e.target.value) })} />
              </label>
              <label className="check">
                <input type="checkbox" checked={options.digits} onChange={(e) => change({ digits: e.target.checked })} /> Numbers
              </label>
              <label className="check">
                <input type="checkbox" checked={options.symbols} onChange={(e) => change({ symbols: e.target.checked })} /> Symbols
              </label>
              <label className="check">
                <input type="checkbox" checked={options.similar} onChange={(e) => change({ similar: e.target.checked })} /> Avoid
                look-alike characters (l, 1, O, 0)
              </label>
              <label className="field">
                <span className="lbl">Never use these characters</span>
                <input
                  className="in mono"
                  maxLength={40}
                  spellCheck={false}
                  autoComplete="off"
                  value={options.exclude}
                  onChange={(e) => change({ exclude: e.target.value })}
                />
              </label>
            </div>
          )}
          {options.mode === 'memorable' && (
            <div className="gen-options">
              <label className="slider">
                <span>Words: {options.words}</span>
                <input type="range" min={3} max={10} value={options.words} onChange={(e) => change({ words: Number(e.target.value) })} />
              </label>
              <label className="field">
                <span className="lbl">Separator</span>
                <select className="in" value={options.sep} onChange={(e) => change({ sep: e.target.value })}>
                  {separators.map((s) => (
                    <option key={s.label} value={s.value}>
                      {s.label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="check">
                <input type="checkbox" checked={options.cap} onChange={(e) => change({ cap: e.target.checked })} /> Capitalize words
              </label>
              <label className="check">
                <input type="checkbox" checked={options.digits} onChange={(e) => change({ digits: e.target.checked })} /> Add a number
              </label>
              <p className="small muted">Words come from the EFF long wordlist (7,776 words, CC BY 3.0).</p>
            </div>
          )}
          {options.mode === 'pin' && (
            <div className="gen-options">
              <label className="slider">
                <span>Digits: {options.pin}</span>
                <input type="range" min={4} max={12} value={options.pin} onChange={(e) => change({ pin: Number(e.target.value) })} />
              </label>
            </div>
          )}
        </div>
      )}

      {copied.length > 0 && (
        <div className="card padded" aria-labelledby="recent-copies">
          <div className="card-head">
            <h3 id="recent-copies">Recently copied</h3>
            <button type="button" className="btn sm" onClick={() => setCopied([])}>
              Clear
            </button>
          </div>
          <p className="small muted">Kept on this page only, until you lock or leave.</p>
          <ul className="copied-list">
            {copied.map((text) => (
              <li key={text}>
                <span className="mono">{text}</span>
                <button type="button" className="btn sm" onClick={() => void copy(text, 'Copied', false)}>
                  Copy
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {saving !== null && (
        <ItemEditor api={api} opening={{ mode: 'new', type: 'login', fields: { password: saving } }} onClose={() => setSaving(null)} />
      )}
    </section>
  );
}
