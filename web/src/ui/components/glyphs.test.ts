import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { cleanup, render } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { GlyphIcon, GlyphTile, mixColour } from './GlyphIcon';
import { glyphPaths } from './glyphs';

afterEach(cleanup);

// The catalogue the core's build writes; the drawings must cover every glyph name it lists.
const candidates = [
  process.env.ZQR_ITEMS_CATALOGUE,
  process.env.ZQR_BUILD_DIR && join(process.env.ZQR_BUILD_DIR, 'generated', 'items-catalogue.json'),
  join(__dirname, '../../../../build-test/generated/items-catalogue.json'),
  join(__dirname, '../../../../build/generated/items-catalogue.json'),
].filter((p): p is string => !!p);
const cataloguePath = candidates.find((p) => existsSync(p));

describe('glyph library', () => {
  it.skipIf(!cataloguePath)('draws exactly the core catalogue’s glyphs', () => {
    const catalogue = JSON.parse(readFileSync(cataloguePath!, 'utf8')) as { glyphs: { name: string }[]; fallbackGlyph: string };
    expect(Object.keys(glyphPaths).sort()).toEqual(catalogue.glyphs.map((g) => g.name).sort());
    expect(catalogue.fallbackGlyph).toBe('app');
  });

  it('has 63 drawings on the 24-unit grid', () => {
    expect(Object.keys(glyphPaths)).toHaveLength(63);
    for (const [name, paths] of Object.entries(glyphPaths)) {
      expect(paths.length, name).toBeGreaterThan(0);
      for (const d of paths) expect(d, name).toMatch(/^M/);
    }
  });

  it('draws an unknown name as the app glyph, and is hidden from assistive technology without a title', () => {
    const unknown = render(createElement(GlyphIcon, { name: 'constructor' })).container.querySelector('svg')!;
    const app = render(createElement(GlyphIcon, { name: 'app' })).container.querySelector('svg')!;
    expect(unknown.innerHTML).toBe(app.innerHTML);
    expect(unknown.getAttribute('aria-hidden')).toBe('true');
    const titled = render(createElement(GlyphIcon, { name: 'key', title: 'Key' })).container.querySelector('svg')!;
    expect(titled.getAttribute('role')).toBe('img');
    expect(titled.getAttribute('aria-label')).toBe('Key');
  });

  it('tiles round their corners and size their glyph from the tile size', () => {
    const tile = render(createElement(GlyphTile, { name: 'key', color: '#0f766e', size: 48 })).container.querySelector('.glyph-tile') as HTMLElement;
    expect(tile.style.borderRadius).toBe('13px');
    const svg = tile.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('27');
    expect(svg.getAttribute('stroke-width')).toBe('1.7');
    expect(mixColour('#000000', 0.22, 'white')).toBe('#383838');
    expect(mixColour('#ffffff', 0.18, 'black')).toBe('#d1d1d1');
  });
});
