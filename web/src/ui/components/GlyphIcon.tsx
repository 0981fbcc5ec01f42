import { glyphPathsFor } from './glyphs';

interface GlyphIconProps {
  name: string;
  size?: number;
  strokeWidth?: number;
  title?: string;
}

// A 24-unit line icon in the current text colour; names outside the library draw as "app".
export function GlyphIcon({ name, size = 20, strokeWidth = 1.8, title }: GlyphIconProps) {
  const labelled = title !== undefined && title !== '';
  return (
    <svg
      className="glyph"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      focusable="false"
      {...(labelled ? { role: 'img', 'aria-label': title } : { 'aria-hidden': true })}
    >
      {labelled && <title>{title}</title>}
      {glyphPathsFor(name).map((d, i) => (
        <path key={i} d={d} />
      ))}
    </svg>
  );
}

// Moves a #rrggbb colour toward white or black by `share` (0.22 toward white = the colour at 78 %).
export function mixColour(hex: string, share: number, toward: 'white' | 'black'): string {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  const base = m ? m[1] : '64748b';
  const target = toward === 'white' ? 255 : 0;
  const channels = [0, 2, 4].map((i) => parseInt(base.slice(i, i + 2), 16));
  const mixed = channels.map((c) => Math.round(c * (1 - share) + target * share));
  return `#${mixed.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

interface GlyphTileProps {
  name: string;
  color: string;
  size?: number;
  glyphSize?: number;
}

// A rounded square with a light-to-dark gradient of the colour and a white glyph.
export function GlyphTile({ name, color, size = 36, glyphSize }: GlyphTileProps) {
  const background = `linear-gradient(160deg, ${mixColour(color, 0.22, 'white')}, ${color} 55%, ${mixColour(color, 0.18, 'black')})`;
  return (
    <span
      className="glyph-tile"
      style={{ width: size, height: size, borderRadius: Math.round(size * 0.27), background, color: '#fff' }}
    >
      <GlyphIcon name={name} size={glyphSize ?? Math.round(size * 0.56)} strokeWidth={size >= 48 ? 1.7 : 1.9} />
    </span>
  );
}
