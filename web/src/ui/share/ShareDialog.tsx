// The dialog that makes a share link for one item: lifetime, view limit and an optional
// recipient, then the link to copy (copied without automatic clearing: the link is meant to be
// pasted elsewhere).
import { useState } from 'react';
import type { ItemEntry } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useBusyAction } from '../actions';
import { copyToClipboard } from '../clipboard';
import { ModalDialog } from '../components/ModalDialog';
import { Spinner } from '../components/bits';
import { call } from '../coreCalls';
import { formatMoment } from '../dates';
import { useToast } from '../toast';
import { allowedLifetimes, createdNotice, viewLimits } from './shareChoices';

export interface SharePolicies {
  shareMaxDays?: number;
  shareRequireEmail?: boolean;
}

export function ShareDialog({ entry, policies, onClose }: { entry: ItemEntry; policies: SharePolicies; onClose: () => void }) {
  const { core } = useApp();
  const toast = useToast();
  const [busy, act] = useBusyAction();
  const required = policies.shareRequireEmail === true;
  const { offered, preselected } = allowedLifetimes(policies.shareMaxDays);
  const [hours, setHours] = useState(preselected);
  const [views, setViews] = useState(0);
  const [locked, setLocked] = useState(required);
  const [email, setEmail] = useState('');
  const [created, setCreated] = useState<{ link: string; notice: string } | null>(null);
  const title = entry.item.title;
  const blankRecipient = locked && email.trim() === '';

  const create = () =>
    act(async () => {
      const recipient = locked ? email.trim() : '';
      const answer = await call(core, 'createShareLink', {
        itemId: entry.id,
        hours,
        ...(views > 0 ? { maxViews: views } : {}),
        ...(recipient ? { email: recipient } : {}),
      });
      setCreated({ link: answer.link, notice: createdNotice(formatMoment(answer.expiresAt), views, recipient) });
    });

  return (
    <ModalDialog label={`Share ${title}`} onClose={onClose}>
      <h2>Share “{title}”</h2>
      {created ? (
        <>
          <p className="notice ok">{created.notice}</p>
          <div className="field">
            <label htmlFor="sh-link">Share link</label>
            <div className="copy-field">
              <input id="sh-link" className="in mono" readOnly value={created.link} data-testid="share-link" onFocus={(e) => e.target.select()} />
              <button
                type="button"
                className="btn"
                onClick={() =>
                  void copyToClipboard(created.link, 0).then(
                    () => toast('Link copied'),
                    (e: unknown) => toast(e instanceof Error ? e.message : 'Something went wrong.', true),
                  )
                }
              >
                Copy
              </button>
            </div>
          </div>
          <div className="btn-row">
            <button type="button" className="btn primary" onClick={onClose}>
              Done
            </button>
          </div>
        </>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (!busy && !blankRecipient) void create();
          }}
        >
          <p className="muted">
            Creates a link anyone can open, even without an account. The item is encrypted, and the key is part of the link, so it never reaches our
            server. One-time password secrets and attachments aren’t included.
          </p>
          <div className="field">
            <label htmlFor="sh-exp">Link expires after</label>
            <select id="sh-exp" className="in" value={hours} onChange={(e) => setHours(Number(e.target.value))}>
              {offered.map((l) => (
                <option key={l.hours} value={l.hours}>
                  {l.label}
                </option>
              ))}
            </select>
          </div>
          <div className="field">
            <label htmlFor="sh-views">Can be opened</label>
            <select id="sh-views" className="in" value={views} onChange={(e) => setViews(Number(e.target.value))}>
              {viewLimits.map((v) => (
                <option key={v.value} value={v.value}>
                  {v.label}
                </option>
              ))}
            </select>
          </div>
          <label className="check">
            <input type="checkbox" checked={locked} disabled={required} onChange={(e) => setLocked(e.target.checked)} /> Only someone with this email
            address can open it{required && <span className="muted"> (required by your administrator)</span>}
          </label>
          {locked && (
            <div className="field">
              <label htmlFor="sh-email">Recipient’s email</label>
              <input id="sh-email" className="in" type="email" required autoFocus value={email} onChange={(e) => setEmail(e.target.value)} />
              <p className="muted small">They’ll get a 6-digit code by email before they can see the item.</p>
            </div>
          )}
          <div className="btn-row">
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn primary" disabled={busy || blankRecipient}>
              {busy ? (
                <>
                  <Spinner /> Creating…
                </>
              ) : (
                'Create link'
              )}
            </button>
          </div>
        </form>
      )}
    </ModalDialog>
  );
}
