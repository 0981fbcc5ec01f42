// The six-digit code field: anything typed or pasted keeps only its first six digits.
export function onlyCodeDigits(text: string): string {
  return text.replace(/\D+/g, '').slice(0, 6);
}

interface CodeInputProps {
  id: string;
  value: string;
  onChange: (code: string) => void;
  small?: boolean;
  autoFocus?: boolean;
}

export function CodeInput({ id, value, onChange, small = false, autoFocus }: CodeInputProps) {
  return (
    <input
      id={id}
      className={small ? 'in mono code-input sm' : 'in mono code-input'}
      type="text"
      inputMode="numeric"
      autoComplete="one-time-code"
      pattern="\d{6}"
      maxLength={6}
      required
      placeholder={small ? '123456' : undefined}
      autoFocus={autoFocus ?? !small}
      value={value}
      onChange={(e) => onChange(onlyCodeDigits(e.target.value))}
      onPaste={(e) => {
        // maxLength would cut "123 456" to "123 45" before it reaches onChange.
        const pasted = e.clipboardData.getData('text');
        if (!pasted) return;
        e.preventDefault();
        const input = e.currentTarget;
        const start = input.selectionStart ?? value.length;
        const end = input.selectionEnd ?? value.length;
        onChange(onlyCodeDigits(value.slice(0, start) + pasted + value.slice(end)));
      }}
    />
  );
}
