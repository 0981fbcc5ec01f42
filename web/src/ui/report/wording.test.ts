import { describe, expect, test } from 'vitest';
import { breachToast, scoreColor, summaryTitle } from './wording';

describe('report wording', () => {
  test.each([
    [100, '#15803D'],
    [85, '#15803D'],
    [84, '#0F766E'],
    [70, '#0F766E'],
    [69, '#B45309'],
    [50, '#B45309'],
    [49, '#B91C1C'],
    [0, '#B91C1C'],
  ])('score %i is drawn in %s', (score, color) => expect(scoreColor(score)).toBe(color));

  test('the title names the items to fix only when there are some', () => {
    expect(summaryTitle('Excellent', 0)).toBe('Excellent');
    expect(summaryTitle('Good', 1)).toBe('Good · 1 item to fix');
    expect(summaryTitle('Fair', 10)).toBe('Fair · 10 items to fix');
  });

  test('a check with hits is an error toast, one without is a plain one', () => {
    expect(breachToast(0)).toEqual(['None of your passwords are in known breaches', false]);
    expect(breachToast(1)).toEqual(['1 password found in known breaches', true]);
    expect(breachToast(3)).toEqual(['3 passwords found in known breaches', true]);
  });
});
