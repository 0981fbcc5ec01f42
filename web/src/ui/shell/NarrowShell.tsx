import { shownLogo } from '../admin/logo';
import { useMemo, useRef, useState, type ReactNode } from 'react';
import { useApp } from '../AppContext';
import { AccountPicture } from '../browse/AccountArea';
import { UiIcon } from '../components/UiIcon';
import { useCoreRead } from '../data/useCoreRead';
import { VaultsProvider } from '../data/vaults';
import { HomeScreen } from '../narrow/HomeScreen';
import { ItemScreen } from '../narrow/ItemScreen';
import { ListScreen } from '../narrow/ListScreen';
import { ScreenScroller } from '../narrow/parts';
import { SearchScreen } from '../narrow/SearchScreen';
import { RecoveryKitDialog } from '../recovery/RecoveryKitDialog';
import { VersionLabel } from '../VersionLabel';
import { adminEntryLabel, hasMembers, isAdmin } from './org';
import { useKeyWorkMarker } from '../state/keyWorkMarker';
import { GeneratorPage } from '../generator/GeneratorPage';
import { AdminPage, SecurityReportPage, SettingsPage } from './Pages';
import { useShellServices } from './services';
import { NewItemDialog } from '../editor/NewItemDialog';
import { OfflineBanner } from './OfflineBanner';
import { NewVaultDialog } from '../vaults/NewVaultDialog';
import {
  applyViewRequest,
  entryTitle,
  initialNarrow,
  narrowView,
  pop,
  pressTab,
  push,
  resetItemsTo,
  tabs,
  type ListFilter,
  type NarrowState,
  type StackEntry,
  type Tab,
  type ViewApi,
} from '../state/viewState';

interface ShellProps {
  recoveryKitKey: string | null;
  onKitDone: () => void;
}

// The title of a stack entry: a list names its filter, an item its title.
function EntryTitle({ entry, tab }: { entry: StackEntry; tab: Tab }) {
  const list = useCoreRead('itemList', entry.k === 'list' ? { filter: entry.filter, limit: 0 } : null).value;
  const item = useCoreRead('item', entry.k === 'item' ? { itemId: entry.id } : null).value;
  return <>{entryTitle(entry, tab, { list: () => list?.label ?? '', item: () => item?.item.title ?? '' })}</>;
}

// One mounted screen with its own scroll position.
function Screen({ shown, children }: { shown: boolean; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <div className="m-screen" hidden={!shown} ref={ref}>
      <ScreenScroller.Provider value={ref}>{children}</ScreenScroller.Provider>
    </div>
  );
}

// The phone-sized layout: a tab bar, one navigation stack per tab, every entry kept mounted so
// each keeps its scroll position and input.
export function NarrowShell({ recoveryKitKey, onKitDone }: ShellProps) {
  const { core, lock, state } = useApp();
  const me = state.me!;
  useShellServices(core, state, lock);
  const [nav, setNav] = useState<NarrowState>(initialNarrow);
  const [sheet, setSheet] = useState(false);
  const [newItem, setNewItem] = useState(false);
  const [newVault, setNewVault] = useState(false);
  const keyWork = useKeyWorkMarker(core, isAdmin(me) && hasMembers(me), state.version);

  const api = useMemo<ViewApi>(
    () => ({
      view: narrowView(nav),
      set: (partial) => setNav((n) => applyViewRequest(n, partial)),
      open: (id) => setNav((n) => push(n, { k: 'item', id })),
      newItem: () => setNewItem(true),
    }),
    [nav],
  );

  const stack = nav.stacks[nav.tab];
  const topEntry = stack[stack.length - 1];
  const below = stack.length > 1 ? stack[stack.length - 2] : null;
  const openList = (filter: ListFilter) => setNav((n) => push(n, { k: 'list', filter }));
  const openItem = (id: string) => setNav((n) => push(n, { k: 'item', id }));

  const openSheet = () => setSheet(true);

  const render = (tab: Tab, entry: StackEntry, shown: boolean) => {
    switch (entry.k) {
      case 'item':
        return <ItemScreen id={entry.id} api={api} shown={shown} />;
      case 'search':
        return <SearchScreen openItem={openItem} shown={shown} />;
      case 'list':
        return <ListScreen filter={entry.filter} openList={openList} openItem={openItem} onVaultDeleted={() => setNav(pop)} />;
      case 'page':
        return entry.page === 'settings' ? <SettingsPage /> : entry.page === 'generator' ? <GeneratorPage api={api} /> : <AdminPage api={api} />;
      case 'root':
        if (tab === 'generator') return <GeneratorPage api={api} heading="Generator" />;
        if (tab === 'security') return <SecurityReportPage api={api} />;
        return <HomeScreen openList={openList} openItem={openItem} openSearch={() => setNav((n) => push(n, { k: 'search' }))} newItem={() => setNewItem(true)} newVault={() => setNewVault(true)} shown={shown} />;
    }
  };

  return (
    <VaultsProvider>
      <div className="shell narrow" data-testid="narrow-shell">
        <header className="m-top">
          {below ? (
            <button type="button" className="m-back" onClick={() => setNav(pop)}>
              <UiIcon name="back" /> Back to <EntryTitle entry={below} tab={nav.tab} />
            </button>
          ) : (
            <button type="button" className="m-avatar" data-testid="m-account" onClick={openSheet}>
              {/* Named by its hidden text: the initials in the picture are not its name. */}
              <span className="visually-hidden">Account</span>
              <span aria-hidden="true">
                <AccountPicture size={32} />
              </span>
            </button>
          )}
          <h1 className="m-title">
            {/* A tab's first screen shows no title, but the page still has its heading. */}
            {topEntry.k === 'root' ? <span className="visually-hidden">{tabs.find((t) => t.id === nav.tab)?.rootTitle}</span> : <EntryTitle entry={topEntry} tab={nav.tab} />}
          </h1>
          <button type="button" className="m-new" data-testid="m-new" aria-label="New item" onClick={() => setNewItem(true)}>
            <UiIcon name="plus" size={22} />
          </button>
        </header>
        <OfflineBanner state={state} />
        <div className="m-body">
          {tabs.map((t) =>
            nav.stacks[t.id].map((entry, i) => {
              const shown = t.id === nav.tab && i === nav.stacks[t.id].length - 1;
              return (
                <Screen key={`${t.id}-${i}-${JSON.stringify(entry)}`} shown={shown}>
                  {render(t.id, entry, shown)}
                </Screen>
              );
            }),
          )}
        </div>
        <nav className="m-tabs" aria-label="Sections">
          {tabs.map((t) => (
            <button
              key={t.id}
              type="button"
              data-testid={`m-tab-${t.id}`}
              className={t.id === nav.tab ? 'm-tab current' : 'm-tab'}
              aria-current={t.id === nav.tab ? 'page' : undefined}
              onClick={() => setNav((n) => pressTab(n, t.id))}
            >
              <UiIcon name={t.id === 'items' ? 'items' : t.id === 'generator' ? 'dice' : 'shield'} />
              <span>{t.label}</span>
            </button>
          ))}
        </nav>
        {sheet && (
          <div className="sheet-bg" onMouseDown={(e) => e.target === e.currentTarget && setSheet(false)}>
            <div className="sheet" role="menu" aria-label="Account">
              <div className="sheet-who">
                <AccountPicture size={42} />
                <div>
                  <strong>{me.account.name}</strong>
                  <span className="muted">{me.account.email}</span>
                  {hasMembers(me) && me.team?.name && (
                    <span className="muted sheet-org">
                      {shownLogo(me.team.logo) && <img src={shownLogo(me.team.logo)!} alt="" width={16} height={16} />}
                      {me.team.name}
                    </span>
                  )}
                </div>
              </div>
              {hasMembers(me) && (
                <button
                  type="button"
                  role="menuitem"
                  className="sheet-item"
                  onClick={() => {
                    setSheet(false);
                    setNav((n) => resetItemsTo(n, [{ k: 'page', page: 'admin' }]));
                  }}
                >
                  {adminEntryLabel(me)}
                  {isAdmin(me) && keyWork ? ' •' : ''}
                </button>
              )}
              <button
                type="button"
                role="menuitem"
                className="sheet-item"
                onClick={() => {
                  setSheet(false);
                  setNav((n) => resetItemsTo(n, [{ k: 'page', page: 'settings' }]));
                }}
              >
                Settings
              </button>
              <button type="button" role="menuitem" className="sheet-item" data-testid="m-lock" onClick={() => lock()}>
                Lock
              </button>
              <VersionLabel />
            </div>
          </div>
        )}
        {newItem && <NewItemDialog api={api} onClose={() => setNewItem(false)} />}
        {newVault && (
          <NewVaultDialog
            onClose={() => setNewVault(false)}
            onCreated={(id) => setNav((n) => resetItemsTo(n, [{ k: 'list', filter: { k: 'vault', v: id } }]))}
          />
        )}
        {recoveryKitKey && <RecoveryKitDialog name={me.account.name} email={me.account.email} accountKey={recoveryKitKey} done={onKitDone} />}
      </div>
    </VaultsProvider>
  );
}
