// Settings › Account: profile name, avatar, e-mail address, organisation, and closing the account.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { AccountPicture, ownAvatar } from '../browse/AccountArea';
import { call } from '../coreCalls';
import { useCatalogue } from '../data/catalogue';
import { formatDate } from '../dates';
import { IconPicker } from '../editor/IconPicker';
import { useToast } from '../toast';
import { CloseAccountDialog } from './CloseAccountDialog';
import { EmailDialog } from './EmailDialog';
import { hasMembers } from '../shell/org';
import { OrgFingerprintCard, useTrust } from '../trust/OrgTrust';

export function AccountSection() {
  const { core, state } = useApp();
  const me = state.me!;
  const run = useRunAction();
  const toast = useToast();
  const catalogue = useCatalogue();
  const [name, setName] = useState(me.account.name);
  const [picking, setPicking] = useState(false);
  const [dialog, setDialog] = useState<'email' | 'close' | null>(null);
  const avatar = ownAvatar(state.prefs);
  const trust = useTrust();
  const glyph = avatar && 'glyph' in avatar ? avatar : { glyph: 'user', color: '#0F766E' };

  return (
    <>
      <div className="card padded">
        <h3>Profile</h3>
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            const next = name.trim();
            if (!next || next === me.account.name) return;
            void run(async () => {
              await call(core, 'rename', { name: next });
              toast('Name updated');
            });
          }}
        >
          <label htmlFor="s-name">Name</label>
          <input id="s-name" className="in" maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
          <button type="submit" className="btn">
            Save
          </button>
        </form>
        <div className="avatar-row">
          <span className="lbl">Avatar</span>
          <AccountPicture size={48} />
          <button type="button" className="btn sm" data-testid="avatar-change" aria-expanded={picking} onClick={() => setPicking((p) => !p)}>
            {picking ? 'Done' : 'Change'}
          </button>
          {avatar && (
            <button
              type="button"
              className="btn sm"
              data-testid="avatar-reset"
              onClick={() =>
                void run(async () => {
                  await call(core, 'setAvatar', { avatar: null });
                  toast('Avatar reset to your initials');
                })
              }
            >
              Use my initials
            </button>
          )}
        </div>
        {picking && catalogue && (
          <>
            <p className="small muted">Pick an icon and a colour below. It is kept encrypted with your account.</p>
            <IconPicker
              glyphs={catalogue.glyphs}
              groups={catalogue.groups}
              value={glyph}
              onChange={(choice) =>
                void run(async () => {
                  await call(core, 'setAvatar', { avatar: { glyph: choice.glyph, color: choice.color } });
                  toast('Avatar updated');
                })
              }
            />
          </>
        )}
        <p className="settings-line">
          <span className="lbl">Email</span> {me.account.email}{' '}
          {me.account.emailVerified !== false ? <span className="muted">· confirmed</span> : <span className="error-text">· not confirmed</span>}{' '}
          <button type="button" className="btn sm" data-testid="change-email" onClick={() => setDialog('email')}>
            Change…
          </button>
        </p>
        <p className="settings-line">
          <span className="lbl">Account</span> {me.team?.name ?? ''} · {me.team?.role ?? ''}
        </p>
        {me.account.createdAt && <p className="small muted">Account created {formatDate(me.account.createdAt)}.</p>}
      </div>
      {hasMembers(me) && <OrgFingerprintCard trust={trust} asOwner={trust?.root?.accountId === me.account.id} />}
      <div className="card padded">
        <h3>Close account</h3>
        <p>Deletes your account and everything in it after 7 days. Export anything you want to keep first.</p>
        <button type="button" className="btn danger" data-testid="close-account" onClick={() => setDialog('close')}>
          Close account…
        </button>
      </div>
      {dialog === 'email' && <EmailDialog onClose={() => setDialog(null)} />}
      {dialog === 'close' && <CloseAccountDialog onClose={() => setDialog(null)} />}
    </>
  );
}
