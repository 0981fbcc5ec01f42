import { useMemo, useState } from 'react';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';
import { Avatar } from '../components/bits';
import { UiIcon } from '../components/UiIcon';
import { EmailBanner } from '../recovery/EmailBanner';
import { RecoveryKitDialog } from '../recovery/RecoveryKitDialog';
import { VersionLabel } from '../VersionLabel';
import { adminEntryLabel, hasMembers, isAdmin } from './org';
import { GeneratorPage } from '../generator/GeneratorPage';
import { AdminPage, ItemsPage, SecurityReportPage, SettingsPage } from './Pages';
import { useShellServices } from './services';
import { NewItemDialog } from './ShellDialogs';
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
  type NarrowState,
  type StackEntry,
  type Tab,
  type ViewApi,
} from './viewState';

interface ShellProps {
  recoveryKitKey: string | null;
  onKitDone: () => void;
}

const names = {
  item: () => 'Item',
  list: () => 'Items',
};

// The phone-sized layout: a tab bar, one navigation stack per tab, every entry kept mounted so
// each keeps its scroll position and input.
export function NarrowShell({ recoveryKitKey, onKitDone }: ShellProps) {
  const { core, lock, state } = useApp();
  const me = state.me!;
  useShellServices(core, state, lock);
  const [nav, setNav] = useState<NarrowState>(initialNarrow);
  const [sheet, setSheet] = useState(false);
  const [newItem, setNewItem] = useState(false);
  const [keyWork, setKeyWork] = useState(false);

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

  const openSheet = () => {
    setSheet(true);
    if (isAdmin(me) && hasMembers(me)) {
      call(core, 'keyWorkWaiting', {}).then(setKeyWork, () => setKeyWork(false));
    }
  };

  const render = (tab: Tab, entry: StackEntry) => {
    switch (entry.k) {
      case 'item':
        return <ItemsPage api={api} />;
      case 'search':
      case 'list':
        return <ItemsPage api={api} />;
      case 'page':
        return entry.page === 'settings' ? <SettingsPage /> : entry.page === 'generator' ? <GeneratorPage api={api} /> : <AdminPage />;
      case 'root':
        if (tab === 'generator') return <GeneratorPage api={api} heading="Generator" />;
        if (tab === 'security') return <SecurityReportPage />;
        return (
          <div className="m-home">
            {me.account.emailVerified === false && <EmailBanner email={me.account.email} />}
            <ItemsPage api={api} />
          </div>
        );
    }
  };

  return (
    <div className="shell narrow" data-testid="narrow-shell">
      <header className="m-top">
        {below ? (
          <button type="button" className="m-back" onClick={() => setNav(pop)}>
            <UiIcon name="back" /> Back to {entryTitle(below, nav.tab, names)}
          </button>
        ) : (
          <button type="button" className="m-avatar" data-testid="m-account" aria-label="Account" onClick={openSheet}>
            <Avatar name={me.account.name} email={me.account.email} size={32} />
          </button>
        )}
        <h1 className="m-title">{topEntry.k === 'root' ? '' : entryTitle(topEntry, nav.tab, names)}</h1>
        <button type="button" className="m-new" data-testid="m-new" aria-label="New item" onClick={() => setNewItem(true)}>
          <UiIcon name="plus" size={22} />
        </button>
      </header>
      <div className="m-body">
        {tabs.map((t) =>
          nav.stacks[t.id].map((entry, i) => {
            const shown = t.id === nav.tab && i === nav.stacks[t.id].length - 1;
            return (
              <div key={`${t.id}-${i}-${entry.k}`} className="m-screen" hidden={!shown}>
                {render(t.id, entry)}
              </div>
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
              <Avatar name={me.account.name} email={me.account.email} size={42} />
              <div>
                <strong>{me.account.name}</strong>
                <span className="muted">{me.account.email}</span>
                {me.team?.name && <span className="muted">{me.team.name}</span>}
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
      {recoveryKitKey && (
        <RecoveryKitDialog name={me.account.name} email={me.account.email} accountKey={recoveryKitKey} done={onKitDone} />
      )}
    </div>
  );
}
