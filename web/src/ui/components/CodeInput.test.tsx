import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { CodeInput, onlyCodeDigits } from './CodeInput';

afterEach(cleanup);

function Field({ small = false }: { small?: boolean }) {
  const [code, setCode] = useState('');
  return <CodeInput id="c" value={code} onChange={setCode} small={small} />;
}

describe('code field', () => {
  it.each([
    ['123 456', '123456'],
    ['12-34-56-78', '123456'],
    ['abc', ''],
    ['code: 9 8 7', '987'],
    ['１２３', ''], // full-width digits are not code digits
  ])('%s keeps %s', (typed, kept) => {
    expect(onlyCodeDigits(typed)).toBe(kept);
  });

  it('keeps only the first six digits of what is pasted, despite the length limit', () => {
    render(<Field />);
    const input = screen.getByRole('textbox') as HTMLInputElement;
    fireEvent.paste(input, { clipboardData: { getData: () => '123-456-789' } });
    expect(input.value).toBe('123456');
    expect(input.maxLength).toBe(6);
    expect(input.getAttribute('autocomplete')).toBe('one-time-code');
  });

  it('the small form has its placeholder and does not take the focus; letters leave it empty', () => {
    render(<Field small />);
    const input = screen.getByPlaceholderText('123456') as HTMLInputElement;
    expect(document.activeElement).not.toBe(input);
    fireEvent.change(input, { target: { value: 'abcdef' } });
    expect(input.value).toBe('');
  });
});
