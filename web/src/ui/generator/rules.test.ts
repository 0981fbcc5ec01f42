import { describe, expect, it } from 'vitest';
import { rememberCopied } from './rules';

describe('recently copied', () => {
  it('puts the newest first, moves a repeat to the front and keeps ten', () => {
    let list: string[] = [];
    for (let i = 0; i < 12; i++) list = rememberCopied(list, `p${i}`);
    expect(list).toHaveLength(10);
    expect(list[0]).toBe('p11');
    expect(list.at(-1)).toBe('p2');
    list = rememberCopied(list, 'p5');
    expect(list[0]).toBe('p5');
    expect(list.filter((t) => t === 'p5')).toHaveLength(1);
  });
});
