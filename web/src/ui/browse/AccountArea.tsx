// The bottom of the sidebar: who is signed in (opening the account menu), Settings and Lock.
import { shownLogo } from '../admin/logo';
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../AppContext';
import { Avatar } from '../components/bits';
import { GlyphTile } from '../components/GlyphIcon';
import { UiIcon } from '../components/UiIcon';
import { hasMembers } from '../shell/org';
import { VersionLabel } from '../VersionLabel';

export type SettingsSection = 'account' | 'security' | 'apps' | 'preferences' | 'organize';

const menuSections: { id: SettingsSection; label: string }[] = [
  { id: 'account', label: 'Account' },
  { id: 'security', label: 'Security and recovery' },
  { id: 'apps', label: 'Get the apps' },
  { id: 'preferences', label: 'Keyboard shortcuts' },
];

// The account's own avatar from its preferences: an image, or a glyph on a colour.
export function ownAvatar(prefs: unknown): { image: string } | { glyph: string; color: string } | null {
  const a = prefs && typeof prefs === 'object' ? (prefs as { avatar?: unknown }).avatar : null;
  if (!a || typeof a !== 'object') return null;
  const { image, glyph, color } = a as Record<string, unknown>;
  if (typeof image === 'string') return { image };
  if (typeof glyph === 'string' && typeof color === 'string') return { glyph, color };
  return null;
}

export function AccountPicture({ size }: { size: number }) {
  const { state } = useApp();
  const me = state.me!;
  const own = ownAvatar(state.prefs);
  const logo = shownLogo(me.team?.logo);
  if (!own && logo) {
    return <img className="avatar org-logo" src={logo} alt="" width={size} height={size} />;
  }
  if (own && 'glyph' in own) return <GlyphTile name={own.glyph} color={own.color} size={size} />;
  return <Avatar name={me.account.name} email={me.account.email} avatar={own?.image} size={size} />;
}

interface AccountAreaProps {
  settingsShown: boolean;
  openSettings: (section?: SettingsSection) => void;
}

export function AccountArea({ settingsShown, openSettings }: AccountAreaProps) {
  const { state, lock } = useApp();
  const me = state.me!;
  const [menu, setMenu] = useState(false);
  const area = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menu) return;
    const onDown = (e: MouseEvent) => {
      if (!area.current?.contains(e.target as Node)) setMenu(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setMenu(false);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [menu]);

  return (
    <div className="side-account" ref={area}>
      {menu && (
        <div className="account-menu" role="menu" data-testid="account-menu">
          <small className="menu-email">{me.account.email}</small>
          {menuSections.map((s) => (
            <button
              key={s.id}
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(false);
                openSettings(s.id);
              }}
            >
              {s.label}
            </button>
          ))}
          <hr />
          <VersionLabel />
          <button type="button" role="menuitem" onClick={() => lock()}>
            Lock now
          </button>
        </div>
      )}
      <button
        type="button"
        className="account-button"
        data-testid="account-button"
        aria-haspopup="menu"
        aria-expanded={menu}
        onClick={() => setMenu((m) => !m)}
      >
        <AccountPicture size={30} />
        <span className="who">
          <strong>{me.account.name}</strong>
          {hasMembers(me) && <span>{me.team?.name ?? ''}</span>}
        </span>
      </button>
      <button
        type="button"
        className={settingsShown ? 'side-icon current' : 'side-icon'}
        aria-label="Settings"
        title="Settings"
        aria-current={settingsShown ? 'page' : undefined}
        onClick={() => openSettings()}
      >
        <UiIcon name="gear" />
      </button>
      <button type="button" className="side-icon" data-testid="lock" aria-label="Lock" title="Lock (Ctrl/⌘ Shift L)" onClick={() => lock()}>
        <UiIcon name="lock" />
      </button>
    </div>
  );
}
