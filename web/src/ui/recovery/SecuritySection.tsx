import { useEffect, useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { copyToClipboard } from '../clipboard';
import { call } from '../coreCalls';
import { useToast } from '../toast';
import { bioKindName } from '../auth/wording';
import { hasMembers, isFamily } from '../shell/org';
import { printRecoveryKit } from './PrintableKit';
import { downloadText, recoveryKitFileName, recoveryKitText } from './recoveryKit';
import { useServiceHost } from './serviceHost';

export function maskAccountKey(key: string): string {
  return `${key.slice(0, 4)}•••••••-•••••••-•••••••-${key.slice(-7)}`;
}

interface Tile {
  done: boolean;
  title: string;
  status: string;
}

// `bio` is the quick unlock state: null without a desktop app (a browser has no keyring for it),
// else whether it is on and the kind the system prompt asks for.
export function securityTiles(emailConfirmed: boolean, keyRemembered: boolean, bio: { on: boolean; kind: string } | null): Tile[] {
  return [
    { done: emailConfirmed, title: emailConfirmed ? 'Email confirmed' : 'Confirm your email', status: emailConfirmed ? 'Done' : 'To do' },
    { done: keyRemembered, title: 'Recovery Kit', status: keyRemembered ? 'Keep a printed copy' : 'Not on this browser' },
    bio
      ? { done: bio.on, title: `${bioKindName(bio.kind)} unlock`, status: bio.on ? 'On for this device' : 'Recommended' }
      : { done: false, title: 'Quick unlock', status: 'In the desktop app' },
  ];
}

// Settings › Security: the status strip and the account key card.
export function SecuritySection() {
  const { core, state } = useApp();
  const me = state.me!;
  const run = useRunAction();
  const toast = useToast();
  const host = useServiceHost(core);
  const [accountKey, setAccountKey] = useState<string | null>(null);
  const [bio, setBio] = useState<{ on: boolean; kind: string } | null>(null);
  const [reveal, setReveal] = useState(false);
  const [fingerprint, setFingerprint] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    call(core, 'accountKey', {}).then(
      (k) => live && setAccountKey(typeof k === 'string' && k ? k : null),
      () => live && setAccountKey(null),
    );
    const readBio = async () => {
      const status = await call(core, 'bioStatus', {}).catch(() => null);
      const on = (await call(core, 'bioEnabled', { accountId: me.account.id }).catch(() => false)) === true;
      if (live) setBio(status ? { on, kind: status.kind } : null);
    };
    void readBio();
    const onBioChanged = () => void readBio();
    window.addEventListener('zqr-bio-changed', onBioChanged);
    if (hasMembers(me)) {
      call(core, 'keyFingerprint', {}).then(
        (f) => live && setFingerprint(typeof f === 'string' ? f : null),
        () => live && setFingerprint(null),
      );
    }
    return () => {
      live = false;
      window.removeEventListener('zqr-bio-changed', onBioChanged);
    };
  }, [core, me]);

  const family = isFamily(me);
  const who = family ? 'your family organizer' : 'an administrator';
  const kit = accountKey ? { name: me.account.name, email: me.account.email, accountKey } : null;

  return (
    <section className="settings-section" aria-label="Security status and account key">
      <div className="security-status" data-testid="security-status">
        {securityTiles(me.account.emailVerified !== false, accountKey !== null, bio).map((t) => (
          <div key={t.title} className={t.done ? 'status-tile ok' : 'status-tile todo'}>
            <span className="small">{t.status}</span>
            <strong>{t.title}</strong>
          </div>
        ))}
      </div>
      <div className="card padded">
        <h3>Account key and Recovery Kit</h3>
        <p>
          You need your account key and master password to sign in on a new device. Keep a printed copy somewhere safe.{' '}
          {hasMembers(me) ? `If you forget your master password, ${who} can start a recovery for you.` : 'We can’t recover either for you.'}
        </p>
        {kit ? (
          <>
            <p className="mono account-key-line">{reveal ? kit.accountKey : maskAccountKey(kit.accountKey)}</p>
            <div className="btn-row">
              <button type="button" className="btn sm" aria-pressed={reveal} onClick={() => setReveal((r) => !r)}>
                {reveal ? 'Hide' : 'Reveal'}
              </button>
              <button
                type="button"
                className="btn sm"
                onClick={() =>
                  run(async () => {
                    toast(`Account key copied${await copyToClipboard(kit.accountKey)}`);
                  })
                }
              >
                Copy
              </button>
              <button type="button" className="btn sm" onClick={() => printRecoveryKit(kit, host)}>
                Print Recovery Kit
              </button>
              <button
                type="button"
                className="btn sm"
                onClick={() => downloadText(recoveryKitFileName, recoveryKitText(kit.name, kit.email, kit.accountKey))}
              >
                Download
              </button>
            </div>
          </>
        ) : (
          <p className="error-line">This browser doesn’t have your account key stored.</p>
        )}
        {hasMembers(me) && fingerprint && (
          <p>
            Your key fingerprint: <span className="mono" data-testid="my-fingerprint">{fingerprint}</span>. When {who}{' '}
            confirms you, they can check it matches. It isn’t secret.
          </p>
        )}
      </div>
    </section>
  );
}
