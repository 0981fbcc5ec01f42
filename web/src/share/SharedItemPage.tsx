// The page a share link opens (/s/{id}#{secret}), in any browser, without an account or a core:
// it fetches the link's public record, asks for the recipient's e-mail and code when the link is
// locked, and decrypts the item here with the secret from the address fragment.
import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { copyToClipboard } from '../ui/clipboard';
import { CodeInput } from '../ui/components/CodeInput';
import { Logo } from '../ui/components/LogoMark';
import { Spinner } from '../ui/components/bits';
import { formatMoment } from '../ui/dates';
import { NotesView } from '../ui/item/NotesView';
import { noteLinkTarget } from '../ui/item/notes';
import itemTypes from './itemTypes.gen.json';
import { shareApi, ShareRequestError, type PublicShareRecord } from './shareApi';
import { openSharePayload, type SharedItem } from './sharePayload.js';

type State =
  | { k: 'loading' }
  | { k: 'gone' }
  | { k: 'damaged' }
  | { k: 'locked'; record: PublicShareRecord }
  | { k: 'code'; record: PublicShareRecord; email: string }
  | { k: 'open'; record: PublicShareRecord | null; item: SharedItem };

interface CatalogueField {
  k: string;
  l: string;
  secret: boolean;
  url: boolean;
  otp: boolean;
}

// The link id (second path segment) and the secret (the fragment without "#").
export function linkParts(path: string, hash: string): { id: string; secret: string } {
  const id = decodeURIComponent(path.split('/')[2] ?? '');
  return { id, secret: hash.replace(/^#/, '') };
}

function errorMessage(e: unknown): string {
  return e instanceof Error && e.message ? e.message : 'Something went wrong.';
}

async function decrypt(id: string, secret: string, email: string | null, record: PublicShareRecord): Promise<SharedItem> {
  if (record.payload === undefined || record.payload === null) throw new Error('This link needs the recipient’s email address.');
  return openSharePayload(id, secret, email, record.payload);
}

export function SharedItemPage({ path = window.location.pathname, hash = window.location.hash }: { path?: string; hash?: string }) {
  const [{ id, secret }] = useState(() => linkParts(path, hash));
  const [state, setState] = useState<State>({ k: 'loading' });

  useEffect(() => {
    document.title = 'Shared item · Zentrovale Vault';
    if (!id || !secret) {
      setState({ k: 'damaged' });
      return;
    }
    let live = true;
    void (async () => {
      let record: PublicShareRecord;
      try {
        record = await shareApi.record(id);
      } catch (e) {
        if (live) setState({ k: e instanceof ShareRequestError && e.status === 404 ? 'gone' : 'damaged' });
        return;
      }
      if (record.locked) {
        if (live) setState({ k: 'locked', record });
        return;
      }
      try {
        const item = await decrypt(id, secret, null, record);
        if (live) setState({ k: 'open', record, item });
      } catch {
        if (live) setState({ k: 'damaged' });
      }
    })();
    return () => {
      live = false;
    };
  }, [id, secret]);

  let body: ReactNode;
  switch (state.k) {
    case 'loading':
      body = (
        <p className="muted">
          <Spinner /> Opening…
        </p>
      );
      break;
    case 'gone':
      body = (
        <>
          <h1>This link no longer works</h1>
          <p>It has expired, reached its view limit, or was turned off. Ask the person who sent it for a new one.</p>
        </>
      );
      break;
    case 'damaged':
      body = (
        <>
          <h1>This link is incomplete</h1>
          <p>
            Part of the link is missing or was changed, so the item can’t be opened. Copy the whole link again, including
            everything after the # sign.
          </p>
        </>
      );
      break;
    case 'locked':
      body = <LockedForm record={state.record} onSent={(email) => setState({ k: 'code', record: state.record, email })} linkId={id} />;
      break;
    case 'code':
      body = (
        <CodeForm
          linkId={id}
          email={state.email}
          onBack={() => setState({ k: 'locked', record: state.record })}
          onOpened={async (record) => {
            try {
              setState({ k: 'open', record, item: await decrypt(id, secret, state.email, record) });
            } catch {
              setState({ k: 'damaged' });
            }
          }}
        />
      );
      break;
    case 'open':
      body = <OpenItem item={state.item} record={state.record} />;
      break;
  }

  return (
    <main className="shared-page" data-testid="shared-item-page">
      <div className="shared-column">
        <div className="shared-logo">
          <Logo size={36} tone="light" />
        </div>
        <section className="card shared-card" data-state={state.k}>
          {body}
        </section>
        <p className="muted small shared-footer">
          Shared securely with <a href="/">Zentrovale Vault</a>. The item was encrypted before it was sent and is decrypted
          only in this browser.
        </p>
      </div>
    </main>
  );
}

function LockedForm({ record, linkId, onSent }: { record: PublicShareRecord; linkId: string; onSent: (email: string) => void }) {
  const [email, setEmail] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    try {
      await shareApi.sendCode(linkId, email.trim());
      setError('');
      onSent(email.trim());
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form onSubmit={(e) => void submit(e)}>
      <h1>Confirm your email</h1>
      <p>
        {record.sharedBy || 'Someone'} shared an item that only a specific email address can open. Enter yours and we’ll
        send a 6-digit code if it matches.
      </p>
      <label htmlFor="sh-e">Your email</label>
      <input id="sh-e" className="in" type="email" required autoFocus autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
      <p className="form-error" role="alert">
        {error}
      </p>
      <button type="submit" className="btn primary" disabled={busy}>
        {busy ? (
          <>
            <Spinner /> Sending…
          </>
        ) : (
          'Send code'
        )}
      </button>
    </form>
  );
}

function CodeForm({
  linkId,
  email,
  onBack,
  onOpened,
}: {
  linkId: string;
  email: string;
  onBack: () => void;
  onOpened: (record: PublicShareRecord) => Promise<void>;
}) {
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    let record: PublicShareRecord;
    try {
      record = await shareApi.verify(linkId, email, code);
    } catch (err) {
      setError(errorMessage(err));
      setBusy(false);
      return;
    }
    await onOpened(record);
  };
  return (
    <form onSubmit={(e) => void submit(e)}>
      <h1>Check your email</h1>
      <p>If {email} is the address this item was shared with, a 6-digit code is on its way. It expires in 15 minutes.</p>
      <input type="text" name="username" autoComplete="username" value={email} readOnly hidden />
      <label htmlFor="sh-c">Code</label>
      <CodeInput id="sh-c" value={code} onChange={setCode} />
      <p className="form-error" role="alert">
        {error}
      </p>
      <button type="submit" className="btn primary" disabled={busy}>
        {busy ? (
          <>
            <Spinner /> Checking…
          </>
        ) : (
          'Open item'
        )}
      </button>
      <p>
        <button type="button" className="link" onClick={onBack}>
          Use a different email or send a new code
        </button>
      </p>
    </form>
  );
}

function CopyButton({ value }: { value: string }) {
  const [done, setDone] = useState(false);
  return (
    <button
      type="button"
      className="btn sm"
      onClick={() =>
        void copyToClipboard(value, 0).then(
          () => setDone(true),
          () => setDone(false),
        )
      }
    >
      {done ? 'Copied' : 'Copy'}
    </button>
  );
}

function ValueRow({ testId, label, value, secret, url }: { testId?: string; label: string; value: string; secret: boolean; url: boolean }) {
  const [shown, setShown] = useState(false);
  // http(s) addresses as written, a bare domain as https; anything else stays text.
  const safeUrl = url ? noteLinkTarget(value.trim()) : null;
  return (
    <div className="shared-row">
      <div className="shared-label muted small">{label}</div>
      <div className="shared-value mono" data-testid={testId}>
        {secret && !shown ? (
          '••••••••••'
        ) : safeUrl ? (
          <a href={safeUrl} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
            {value}
          </a>
        ) : (
          value
        )}
      </div>
      <div className="shared-actions">
        {secret && (
          <button type="button" className="btn sm" onClick={() => setShown((s) => !s)}>
            {shown ? 'Hide' : 'Reveal'}
          </button>
        )}
        <CopyButton value={value} />
      </div>
    </div>
  );
}

function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

function OpenItem({ item, record }: { item: SharedItem; record: PublicShareRecord | null }) {
  const type = itemTypes.types.find((t) => t.key === item.type);
  const fields = (type?.fields ?? []) as CatalogueField[];
  const values = item.fields ?? {};
  const kinds = itemTypes.customFieldKinds as { key: string; secret: boolean }[];
  const custom = Array.isArray(item.custom) ? item.custom : [];
  const sharedBy = item.sharedBy || record?.sharedBy || 'someone';
  const left = record?.viewsLeft;
  const rows = fields.filter((f) => !f.otp && textOf(values[f.k]) !== '');
  const customRows = custom.filter((c) => c && textOf(c.value) !== '' && c.type !== 'otp');
  const websites = (Array.isArray(item.urls) ? item.urls : []).map(textOf).filter((u) => u !== '');
  return (
    <>
      <h1 data-testid="shared-title">{item.title}</h1>
      <p className="muted small">
        {type?.label ?? 'Item'} · shared by {sharedBy}
      </p>
      {(rows.length > 0 || customRows.length > 0 || websites.length > 0) && (
        <div className="card shared-fields">
          {rows.map((f) => (
            <ValueRow key={f.k} testId={`shared-${f.k}`} label={f.l} value={textOf(values[f.k])} secret={f.secret} url={f.url} />
          ))}
          {websites.map((u, i) => (
            <ValueRow key={`url-${i}`} label="Website" value={u} secret={false} url />
          ))}
          {customRows.map((c, i) => (
            <ValueRow
              key={`custom-${i}`}
              label={c.label || 'Field'}
              value={textOf(c.value)}
              secret={kinds.some((k) => k.key === (c.type ?? c.kind) && k.secret)}
              url={(c.type ?? c.kind) === 'url'}
            />
          ))}
        </div>
      )}
      {typeof item.notes === 'string' && item.notes !== '' && (
        <div className="card shared-notes">
          <h2>Notes</h2>
          <NotesView notes={item.notes} />
        </div>
      )}
      <p className="muted small" data-testid="shared-expiry">
        This link expires {record?.expiresAt ? formatMoment(record.expiresAt) : 'soon'}
        {typeof left === 'number' ? (left > 0 ? ` and can be opened ${left} more ${left === 1 ? 'time' : 'times'}` : ' and can’t be opened again') : ''}. Save what you
        need somewhere safe.
      </p>
    </>
  );
}
