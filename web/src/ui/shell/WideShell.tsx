import { useCallback, useEffect, useMemo, useState } from 'react';
import { onHostCommand } from '../../bridge/desktop';
import { useApp } from '../AppContext';
import { Avatar } from '../components/bits';
import { Logo, LogoMark } from '../components/LogoMark';
import { UiIcon, type UiIconName } from '../components/UiIcon';
import { VersionLabel } from '../VersionLabel';
import { EmailBanner } from '../recovery/EmailBanner';
import { RecoveryKitDialog } from '../recovery/RecoveryKitDialog';
import { readStringList, sidebarHidden, uiKeys, writeList } from '../storage';
import { shortcutFor } from './keyboard';
import { adminEntryLabel, hasMembers, pendingBannerText } from './org';
import { PageFor } from './Pages';
import { useShellServices } from './services';
import { NewItemDialog, QuickFind } from './ShellDialogs';
import { initialView, type View, type ViewApi } from './viewState';

type ShellDialog = 'quick' | 'new' | null;
export const sidebarSections = [
  { id: 'categories', label: 'Categories', icon: 'items' },
  { id: 'vaults', label: 'Vaults', icon: 'lock' },
  { id: 'tags', label: 'Tags', icon: 'more' },
] as const satisfies readonly { id: string; label: string; icon: UiIconName }[];

interface ShellProps {
  recoveryKitKey: string | null;
  onKitDone: () => void;
}

export function WideShell({ recoveryKitKey, onKitDone }: ShellProps) {
  const { core, lock, state } = useApp();
  const me = state.me!;
  useShellServices(core, state, lock);
  const [view, setView] = useState<View>(initialView);
  const [dialog, setDialog] = useState<ShellDialog>(null);
  const [hidden, setHidden] = useState(sidebarHidden.get);
  const [open, setOpen] = useState(() => readStringList(uiKeys.open));

  const toggleSidebar = useCallback(() => {
    setHidden((h) => {
      sidebarHidden.set(!h);
      return !h;
    });
  }, []);

  const api = useMemo<ViewApi>(
    () => ({
      view,
      set: (partial) => setView((v) => ({ ...v, ...partial })),
      open: (id) => setView((v) => ({ ...v, page: 'items', filter: { k: 'all' }, q: '', sel: id })),
      newItem: () => setDialog('new'),
    }),
    [view],
  );

  const command = useCallback(
    (value: string) => {
      if (value === 'new') setDialog('new');
      else if (value === 'lock') lock();
      else setView((v) => ({ ...v, page: value }));
    },
    [lock],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = shortcutFor(e, { dialogOpen: dialog !== null || !!document.querySelector('.modal-bg') });
      if (!action) return;
      e.preventDefault();
      if (action === 'quick') setDialog('quick');
      else if (action === 'lock') lock();
      else if (action === 'sidebar') toggleSidebar();
      else if (action === 'new') setDialog('new');
      else {
        setView((v) => ({ ...v, page: 'items' }));
        setTimeout(() => document.getElementById('q')?.focus(), 0);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [dialog, lock, toggleSidebar]);

  useEffect(
    () =>
      onHostCommand((payload) => {
        if (payload === 'lock') lock();
        else if (payload === 'new') setDialog('new');
        else if (payload === 'quick') setDialog('quick');
        else if (payload === 'sidebar') toggleSidebar();
        else if (typeof payload === 'string' && payload) setView((v) => ({ ...v, page: payload }));
      }),
    [lock, toggleSidebar],
  );

  const expandSection = (id: string) => {
    const next = open.includes(id) ? open : [...open, id];
    setOpen(next);
    writeList(uiKeys.open, next);
    sidebarHidden.set(false);
    setHidden(false);
  };
  const toggleSection = (id: string) => {
    const next = open.includes(id) ? open.filter((s) => s !== id) : [...open, id];
    setOpen(next);
    writeList(uiKeys.open, next);
  };

  const nav: { page: string; label: string; icon: UiIconName }[] = [
    { page: 'items', label: 'All items', icon: 'items' },
    { page: 'generator', label: 'Password generator', icon: 'dice' },
    { page: 'health', label: 'Security', icon: 'shield' },
    ...(hasMembers(me) ? [{ page: 'admin', label: adminEntryLabel(me), icon: 'users' as const }] : []),
    { page: 'settings', label: 'Settings', icon: 'gear' },
  ];

  return (
    <div className={hidden ? 'shell wide rail-shown' : 'shell wide'} data-testid="wide-shell">
      {hidden ? (
        <nav className="side-rail" aria-label="Sidebar">
          <button type="button" className="rail-btn" aria-label="Show sidebar" onClick={toggleSidebar}>
            <LogoMark size={28} tone="dark" />
          </button>
          {sidebarSections.map((s) => (
            <button key={s.id} type="button" className="rail-btn" aria-label={s.label} onClick={() => expandSection(s.id)}>
              <UiIcon name={s.icon} />
            </button>
          ))}
          <button type="button" className="rail-btn" aria-label="Lock" onClick={() => lock()}>
            <UiIcon name="lock" />
          </button>
        </nav>
      ) : (
        <nav className="sidebar" aria-label="Sidebar">
          <div className="side-head">
            <Logo size={28} tone="dark" />
            <button type="button" className="side-toggle" aria-label="Hide sidebar" onClick={toggleSidebar}>
              <UiIcon name="sidebar" />
            </button>
          </div>
          <ul className="side-list">
            {nav.map((n) => (
              <li key={n.page}>
                <button
                  type="button"
                  className={view.page === n.page ? 'side-entry current' : 'side-entry'}
                  aria-current={view.page === n.page ? 'page' : undefined}
                  onClick={() => setView((v) => ({ ...v, page: n.page, sel: null }))}
                >
                  <UiIcon name={n.icon} /> {n.label}
                </button>
              </li>
            ))}
          </ul>
          {sidebarSections.map((s) => (
            <div key={s.id} className="side-section">
              <button type="button" className="side-title" aria-expanded={open.includes(s.id)} onClick={() => toggleSection(s.id)}>
                {s.label}
              </button>
            </div>
          ))}
          <div className="side-account">
            <Avatar name={me.account.name} email={me.account.email} size={32} />
            <div className="who">
              <strong>{me.account.name}</strong>
              <span>{me.account.email}</span>
            </div>
            <button type="button" className="btn sm dark" data-testid="lock" onClick={() => lock()}>
              Lock
            </button>
          </div>
          <VersionLabel />
        </nav>
      )}
      <main className="main-col">
        {me.account.emailVerified === false && <EmailBanner email={me.account.email} />}
        {me.team?.status === 'pending' && (
          <div className="banner" role="status" data-testid="pending-banner">
            {pendingBannerText(me)}
          </div>
        )}
        <PageFor api={api} />
      </main>
      {dialog === 'quick' && <QuickFind onClose={() => setDialog(null)} onCommand={command} />}
      {dialog === 'new' && <NewItemDialog api={api} onClose={() => setDialog(null)} />}
      {recoveryKitKey && (
        <RecoveryKitDialog name={me.account.name} email={me.account.email} accountKey={recoveryKitKey} done={onKitDone} />
      )}
    </div>
  );
}
