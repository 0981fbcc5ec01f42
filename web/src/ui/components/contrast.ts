// Text in a fixed colour on a light card: the colour darkened the least needed to reach the
// 4.5:1 contrast of normal text (the meters keep the colour as it is).
function channels(hex: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function luminance([r, g, b]: [number, number, number]): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrastRatio(a: string, b: string): number {
  const ca = channels(a);
  const cb = channels(b);
  if (!ca || !cb) return 21;
  const [hi, lo] = [luminance(ca), luminance(cb)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const hex = (c: [number, number, number]) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase()}`;

export function readableOn(color: string, background = '#FFFFFF', ratio = 4.5): string {
  const start = channels(color);
  if (!start || contrastRatio(color, background) >= ratio) return color;
  for (let step = 1; step <= 100; step++) {
    const k = 1 - step / 100;
    const darker = hex(start.map((v) => Math.round(v * k)) as [number, number, number]);
    if (contrastRatio(darker, background) >= ratio) return darker;
  }
  return '#000000';
}
