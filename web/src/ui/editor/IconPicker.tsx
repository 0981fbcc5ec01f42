// Choosing a glyph and a colour: a preview, a search box, group tabs, the glyph grid and the 16
// colour swatches. Choosing one keeps the other; both report {glyph, color}.
import { useState } from 'react';
import { GlyphIcon, GlyphTile } from '../components/GlyphIcon';
import type { GlyphDef } from '../data/catalogue';
import type { GlyphChoice } from './model';

export const swatches = [
  '#0F766E', '#0E7490', '#0369A1', '#1D4ED8', '#4338CA', '#7C3AED', '#9333EA', '#DB2777',
  '#BE123C', '#B91C1C', '#C2410C', '#B45309', '#A16207', '#15803D', '#475569', '#0B2540',
] as const;

// The glyphs of a group (null: all) whose name, label or group contains the search text.
export function matchingGlyphs(glyphs: readonly GlyphDef[], group: string | null, search: string): GlyphDef[] {
  const q = search.trim().toLowerCase();
  return glyphs.filter(
    (g) =>
      (group === null || g.group === group) &&
      (q === '' || g.name.includes(q) || g.label.toLowerCase().includes(q) || g.group.toLowerCase().includes(q)),
  );
}

interface IconPickerProps {
  glyphs: readonly GlyphDef[];
  groups: readonly string[];
  value: GlyphChoice;
  onChange: (choice: GlyphChoice) => void;
  onReset?: () => void;
  resetLabel?: string;
}

export function IconPicker({ glyphs, groups, value, onChange, onReset, resetLabel = 'Use default' }: IconPickerProps) {
  const [search, setSearch] = useState('');
  const [group, setGroup] = useState<string | null>(null);
  const shown = matchingGlyphs(glyphs, group, search);
  return (
    <div className="icon-picker">
      <div className="icon-picker-head">
        <GlyphTile name={value.glyph} color={value.color} size={48} />
        <input
          className="in"
          type="search"
          placeholder="Search icons"
          aria-label="Search icons"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {onReset && (
          <button type="button" className="btn sm" onClick={onReset}>
            {resetLabel}
          </button>
        )}
      </div>
      <div className="tabs small-tabs" role="tablist" aria-label="Icon groups">
        {[null, ...groups].map((g) => (
          <button
            key={g ?? 'all'}
            type="button"
            role="tab"
            aria-selected={group === g}
            className={group === g ? 'tab current' : 'tab'}
            onClick={() => setGroup(g)}
          >
            {g ?? 'All'}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <p className="muted">No icons match “{search}”.</p>
      ) : (
        <div className="glyph-grid">
          {shown.map((g) => {
            const selected = g.name === value.glyph;
            return (
              <button
                key={g.name}
                type="button"
                className={selected ? 'glyph-choice selected' : 'glyph-choice'}
                title={g.label}
                aria-label={g.label}
                aria-pressed={selected}
                style={selected ? { background: value.color, color: '#fff' } : undefined}
                onClick={() => onChange({ glyph: g.name, color: value.color })}
              >
                <GlyphIcon name={g.name} size={20} />
              </button>
            );
          })}
        </div>
      )}
      <div className="swatches">
        {swatches.map((c) => (
          <button
            key={c}
            type="button"
            className={c.toLowerCase() === value.color.toLowerCase() ? 'swatch selected' : 'swatch'}
            aria-label={`Colour ${c}`}
            aria-pressed={c.toLowerCase() === value.color.toLowerCase()}
            style={{ background: c }}
            onClick={() => onChange({ glyph: value.glyph, color: c })}
          />
        ))}
      </div>
    </div>
  );
}
