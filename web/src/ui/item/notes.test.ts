import { describe, expect, it } from 'vitest';
import { noteLinkTarget, parseInline, parseNotes } from './notes';

describe('notes markup', () => {
  it('tells headings, lists, paragraphs and gaps apart', () => {
    const blocks = parseNotes('# Title\n#### not a heading\n- one\n* two\n\nplain');
    expect(blocks.map((b) => b.k)).toEqual(['heading', 'para', 'list', 'gap', 'para']);
    expect(blocks[0]).toMatchObject({ level: 1 });
    expect(blocks[2]).toMatchObject({ items: [[{ k: 'text', text: 'one' }], [{ k: 'text', text: 'two' }]] });
  });

  it('finds inline markup left to right, first alternative wins, nested in bold', () => {
    expect(parseInline('a `**x**` b')).toEqual([
      { k: 'text', text: 'a ' },
      { k: 'code', text: '**x**' },
      { k: 'text', text: ' b' },
    ]);
    expect(parseInline('**a `b` [c](c.io)**')).toEqual([
      { k: 'bold', parts: [{ k: 'text', text: 'a ' }, { k: 'code', text: 'b' }, { k: 'text', text: ' ' }, { k: 'link', label: 'c', href: 'https://c.io' }] },
    ]);
    expect(parseInline('*it* and * not')).toEqual([{ k: 'italic', parts: [{ k: 'text', text: 'it' }] }, { k: 'text', text: ' and * not' }]);
  });

  it.each([
    ['https://example.com/x', 'https://example.com/x'],
    ['HTTP://a.b', 'HTTP://a.b'],
    ['example.org', 'https://example.org'],
    ['example.org/path', 'https://example.org/path'],
    ['intranet', null],
    ['javascript:alert(1)', null],
  ])('link target %s', (target, href) => {
    expect(noteLinkTarget(target)).toBe(href);
  });

  it('a link without a usable target is its label as text; markup of the page stays text', () => {
    expect(parseInline('[home](intranet)')).toEqual([{ k: 'text', text: 'home' }]);
    expect(parseInline('<b>x</b>')).toEqual([{ k: 'text', text: '<b>x</b>' }]);
  });
});
