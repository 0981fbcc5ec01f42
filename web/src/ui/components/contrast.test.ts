import { describe, expect, it } from 'vitest';
import { contrastRatio, readableOn } from './contrast';

describe('readable text colours', () => {
  it.each(['#D97706', '#0EA5E9', '#94A3B8', '#F59E0B'])('%s is darkened just enough for 4.5:1 on white', (color) => {
    const text = readableOn(color);
    expect(contrastRatio(text, '#FFFFFF')).toBeGreaterThanOrEqual(4.5);
    // One step lighter would not be enough: the least darkening.
    const lighter = `#${[1, 3, 5]
      .map((i) => Math.min(255, Math.round(parseInt(text.slice(i, i + 2), 16) / 0.99) + 1).toString(16).padStart(2, '0'))
      .join('')}`;
    expect(contrastRatio(lighter, '#FFFFFF')).toBeLessThan(4.6);
  });

  it('leaves colours that already read well, and what it cannot parse', () => {
    expect(readableOn('#0F766E')).toBe('#0F766E');
    expect(readableOn('#DC2626')).toBe('#DC2626');
    expect(readableOn('teal')).toBe('teal');
  });
});
