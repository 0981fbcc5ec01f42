import { useCallback, useEffect, useMemo, useState } from 'react';
import { onHostCommand } from '../../bridge/desktop';
import { useApp } from '../AppContext';
import type { SettingsSection } from '../browse/AccountArea';
import { QuickFind } from '../browse/QuickFind';
import { Sidebar, type SectionId } from '../browse/Sidebar';
import { SideRail } from '../browse/SideRail';
import { useCoreRead } from '../data/useCoreRead';
import { VaultsProvider } from '../data/vaults';
import { EmailBanner } from '../recovery/EmailBanner';
import { RecoveryKitDialog } from '../recovery/RecoveryKitDialog';
import { readStringList, sidebarHidden, uiKeys, writeList } from '../storage';
import { shortcutFor } from './keyboard';
import { useKeyWorkMarker } from '../state/keyWorkMarker';
import { hasMembers, isAdmin, pendingBannerText } from './org';
import { OrgFingerprintCard, TrustWarnings, useTrust } from '../trust/OrgTrust';
import { PageFor } from './Pages';
import { useMediaQuery } from '../motion';
import { useShellServices } from './services';
import { NewItemDialog } from '../editor/NewItemDialog';
import { OfflineBanner } from './OfflineBanner';
import { NewVaultDialog } from '../vaults/NewVaultDialog';
import { initialView, type View, type ViewApi } from '../state/viewState';

type ShellDialog = 'quick' | 'new' | 'vault' | null;

interface ShellProps {
  recoveryKitKey: string | null;
  onKitDone: () => void;
}

// The desktop layout: sidebar (or its rail) and the main column with the current page.
export function WideShell({ recoveryKitKey, onKitDone }: ShellProps) {
  const { core, lock, state } = useApp();
  const me = state.me!;
  useShellServices(core, state, lock);
  const [view, setView] = useState<View>(initialView);
  const [section, setSection] = useState<{ id: SettingsSection } | null>(null);
  const [dialog, setDialog] = useState<ShellDialog>(null);
  const [hidden, setHidden] = useState(sidebarHidden.get);
  // A half-screen window (641 to 960 px) keeps the list and the item side by side: the sidebar
  // folds to its rail and, when opened, lies over the panes until a page or filter is chosen.
  const band = useMediaQuery('(max-width: 960px)');
  const [bandOpen, setBandOpen] = useState(false);
  const [open, setOpen] = useState(() => readStringList(uiKeys.open));
  const counts = useCoreRead('sidebarCounts', {}).value;
  const trust = useTrust();

  const keyWork = useKeyWorkMarker(core, isAdmin(me) && hasMembers(me), state.version);

  const toggleSidebar = useCallback(() => {
    if (band) return setBandOpen((o) => !o);
    setHidden((h) => {
      sidebarHidden.set(!h);
      return !h;
    });
  }, [band]);
  const railShown = band ? !bandOpen : hidden;
  const filterKey = JSON.stringify(view.filter);
  useEffect(() => setBandOpen(false), [band, view.page, filterKey]);

  const api = useMemo<ViewApi>(
    () => ({
      view,
      set: (partial) => {
        // Choosing a page or filter folds the band's sidebar, also when it is the one shown.
        if (partial.page !== undefined || partial.filter !== undefined) setBandOpen(false);
        setView((v) => ({ ...v, ...partial }));
      },
      open: (id) => setView((v) => ({ ...v, page: 'items', filter: { k: 'all' }, q: '', sel: id })),
      newItem: () => setDialog('new'),
    }),
    [view],
  );

  // A new object each time, so choosing the section again scrolls to it again.
  const openSettings = useCallback((id?: SettingsSection) => {
    setSection(id ? { id } : null);
    setView((v) => ({ ...v, page: 'settings', sel: null }));
  }, []);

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

  const writeOpen = (next: string[]) => {
    setOpen(next);
    writeList(uiKeys.open, next);
  };
  const toggleSection = (id: SectionId) => writeOpen(open.includes(id) ? open.filter((s) => s !== id) : [...open, id]);
  const showSection = (id: SectionId) => {
    if (!open.includes(id)) writeOpen([...open, id]);
    if (band) return setBandOpen(true);
    sidebarHidden.set(false);
    setHidden(false);
  };

  return (
    <VaultsProvider>
      <div className={railShown ? 'shell wide rail-shown' : band ? 'shell wide side-over' : 'shell wide'} data-testid="wide-shell">
        {railShown ? (
          <SideRail
            show={toggleSidebar}
            quickFind={() => setDialog('quick')}
            showSection={showSection}
            hasTags={(counts?.tags.length ?? 0) > 0}
            openSettings={() => openSettings()}
          />
        ) : (
          <Sidebar
            api={api}
            open={open}
            toggleSection={toggleSection}
            hide={toggleSidebar}
            quickFind={() => setDialog('quick')}
            openSettings={openSettings}
            keyWork={keyWork}
            newVault={() => setDialog('vault')}
          />
        )}
        <main className="main-col">
          <OfflineBanner state={state} />
          {me.account.emailVerified === false && <EmailBanner email={me.account.email} />}
          {me.team?.status === 'pending' && (
            <div className="banner pending-banner" role="status" data-testid="pending-banner">
              {pendingBannerText(me)}
              <OrgFingerprintCard trust={trust} />
            </div>
          )}
          <TrustWarnings trust={trust} />
          <PageFor api={api} section={section} />
        </main>
        {dialog === 'quick' && <QuickFind onClose={() => setDialog(null)} onOpenItem={api.open} onCommand={command} />}
        {dialog === 'new' && <NewItemDialog api={api} onClose={() => setDialog(null)} />}
        {dialog === 'vault' && (
          <NewVaultDialog onClose={() => setDialog(null)} onCreated={(id) => setView((v) => ({ ...v, page: 'items', filter: { k: 'vault', v: id }, q: '', sel: null }))} />
        )}
        {recoveryKitKey && <RecoveryKitDialog name={me.account.name} email={me.account.email} accountKey={recoveryKitKey} done={onKitDone} />}
      </div>
    </VaultsProvider>
  );
}
