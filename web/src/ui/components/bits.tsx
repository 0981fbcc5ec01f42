// Small shared pieces: badge, meter, spinner, initials avatar.
import type { ReactNode } from 'react';

export type BadgeTone = 'green' | 'blue' | 'amber' | 'red' | 'gray';

export function Badge({ tone, children }: { tone: BadgeTone; children: ReactNode }) {
  return <span className={`badge b-${tone}`}>{children}</span>;
}

export function Meter({ pct, color, label }: { pct: number; color: string; label?: string }) {
  const width = Math.max(0, Math.min(100, pct));
  // Named for screen readers when it stands for something; otherwise the text beside it says it.
  return (
    <div className="meter" {...(label ? { role: 'meter', 'aria-label': label, 'aria-valuenow': Math.round(width), 'aria-valuemin': 0, 'aria-valuemax': 100 } : { 'aria-hidden': true })}>
      <div className="meter-fill" style={{ width: `${width}%`, background: color }} />
    </div>
  );
}

export function Spinner() {
  return <span className="spinner" aria-hidden="true" />;
}

export function initialsOf(name: string, email = ''): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length >= 2) return (words[0][0] + words[words.length - 1][0]).toUpperCase();
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (email.trim()[0] ?? '?').toUpperCase();
}

// An image avatar when the account has one (a data: image), else initials on the accent colour.
export function Avatar({ name, email, avatar, size = 36 }: { name: string; email?: string; avatar?: unknown; size?: number }) {
  const image = typeof avatar === 'string' && /^data:image\/(png|jpeg|webp);base64,/.test(avatar) ? avatar : null;
  const style = { width: size, height: size, fontSize: Math.round(size * 0.4) };
  if (image) return <img className="avatar" src={image} alt="" style={style} />;
  return (
    <span className="avatar initials" aria-hidden="true" style={style}>
      {initialsOf(name, email)}
    </span>
  );
}
