// The value box of a custom field, by kind: a secret input with Generate, a text area, a date box,
// a website box, a one-time-password box or plain text.
import { SecretInput } from './SecretInput';
import { showsAsDate } from './model';

interface CustomFieldInputProps {
  id: string;
  kind: string;
  value: string;
  onChange: (value: string) => void;
  label?: string;
  invalid?: boolean;
  describedBy?: string;
}

export function CustomFieldInput({ id, kind, value, onChange, label, invalid, describedBy }: CustomFieldInputProps) {
  const common = {
    id,
    value,
    'aria-label': label,
    'aria-invalid': invalid || undefined,
    'aria-describedby': describedBy,
    autoComplete: 'off',
    spellCheck: false,
  };
  switch (kind) {
    case 'concealed':
      return (
        <SecretInput id={id} value={value} onChange={onChange} canGenerate label={label} invalid={invalid} describedBy={describedBy} />
      );
    case 'multiline':
      return <textarea {...common} className="in" rows={3} onChange={(e) => onChange(e.target.value)} />;
    case 'date':
      // Text that is not a calendar date stays visible (and editable) rather than hidden by the date box.
      return (
        <input {...common} className="in" type={showsAsDate(value) ? 'date' : 'text'} onChange={(e) => onChange(e.target.value)} />
      );
    case 'url':
      return <input {...common} className="in" type="url" placeholder="https://" onChange={(e) => onChange(e.target.value)} />;
    case 'otp':
      return (
        <input
          {...common}
          className="in mono"
          placeholder="Secret key or otpauth:// link"
          onChange={(e) => onChange(e.target.value)}
        />
      );
    default:
      return <input {...common} className="in" onChange={(e) => onChange(e.target.value)} />;
  }
}
