// The mark: five rising bars under a padlock shackle, in a 64-unit box.
export const logoBars = [
  { x: 6, y: 46, h: 14 },
  { x: 17, y: 36, h: 24 },
  { x: 28, y: 26, h: 34 },
  { x: 39, y: 33, h: 27 },
  { x: 50, y: 43, h: 17 },
] as const;

export const shacklePath = 'M21 30 V18 A11 11 0 0 1 43 18 V27';

const tones = {
  dark: ['#334E73', '#3B82A6', '#14B8A6', '#2DD4BF', '#99F6E4', '#7DD3FC'],
  light: ['#0B2540', '#123659', '#0F766E', '#14B8A6', '#2DD4BF', '#0B2540'],
} as const;

export type LogoTone = keyof typeof tones;

export function LogoMark({ size = 30, tone = 'dark' }: { size?: number; tone?: LogoTone }) {
  const colours = tones[tone];
  return (
    <svg className="logo-mark" width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" focusable="false">
      {logoBars.map((b, i) => (
        <rect key={b.x} x={b.x} y={b.y} width={8} height={b.h} rx={4} fill={colours[i]} />
      ))}
      <path d={shacklePath} fill="none" stroke={colours[5]} strokeWidth={7} strokeLinecap="round" />
    </svg>
  );
}

export function WordMark() {
  return (
    <span className="brand-word">
      Zentrovale <span className="accent">Vault</span>
    </span>
  );
}

// The full logo: the mark and the word mark.
export function Logo({ size = 30, tone = 'dark' }: { size?: number; tone?: LogoTone }) {
  return (
    <span className={`logo logo-${tone}`}>
      <LogoMark size={size} tone={tone} />
      <WordMark />
    </span>
  );
}
