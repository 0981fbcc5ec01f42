// The wide layout's navigation column: search, collections, the main entries with counts,
// categories, the vault tree, tags, archive, trash and the account area.
import type { ReactNode } from 'react';
import { useApp } from '../AppContext';
import { Logo } from '../components/LogoMark';
import { UiIcon } from '../components/UiIcon';
import { useCatalogue } from '../data/catalogue';
import { useCoreRead } from '../data/useCoreRead';
import { useRunAction } from '../actions';
import { call } from '../coreCalls';
import { adminEntryLabel, hasMembers, isAdmin } from '../shell/org';
import type { ListFilter, ViewApi } from '../state/viewState';
import { AccountArea, type SettingsSection } from './AccountArea';
import { isApplePlatform, sameFilter } from './filters';
import { VaultTree } from './VaultTree';

export const travelText = 'Travel Mode is on. Only vaults that are safe for travel are on this device.';
export type SectionId = 'categories' | 'vaults' | 'tags';

interface SidebarProps {
  api: ViewApi;
  open: string[];
  toggleSection: (id: SectionId) => void;
  hide: () => void;
  quickFind: () => void;
  openSettings: (section?: SettingsSection) => void;
  keyWork: boolean;
  newVault: () => void;
}

function NavButton({ current, onClick, children, count, testId }: { current: boolean; onClick: () => void; children: ReactNode; count?: ReactNode; testId?: string }) {
  return (
    <button type="button" className="nav" aria-current={current ? 'page' : undefined} data-testid={testId} onClick={onClick}>
      <span className="nav-label">{children}</span>
      {count !== undefined && <span className="count">{count}</span>}
    </button>
  );
}

function Section({ id, label, open, toggle, extra, children }: { id: SectionId; label: string; open: boolean; toggle: () => void; extra?: ReactNode; children: ReactNode }) {
  return (
    <div className="side-section">
      <div className="side-title-row">
        <button type="button" className="side-title" data-testid={`sec-${id}`} aria-expanded={open} onClick={toggle}>
          <span className="chev" aria-hidden="true">
            {open ? '▾' : '▸'}
          </span>
          {label}
        </button>
        {extra}
      </div>
      {open && <div className="side-items">{children}</div>}
    </div>
  );
}

export function Sidebar({ api, open, toggleSection, hide, quickFind, openSettings, keyWork, newVault }: SidebarProps) {
  const { core, state } = useApp();
  const run = useRunAction();
  const me = state.me!;
  const { view } = api;
  const counts = useCoreRead('sidebarCounts', {}).value;
  const tree = useCoreRead('vaultTree', { scope: 'visible' }).value;
  const collections = useCoreRead('collections', {}).value;
  const catalogue = useCatalogue();

  const onItems = view.page === 'items';
  const isCurrent = (f: ListFilter) => onItems && sameFilter(view.filter, f);
  const show = (filter: ListFilter) => api.set({ page: 'items', filter, q: '', sel: null });
  const page = (p: string) => api.set({ page: p, sel: null });

  const types = [...(counts?.types ?? [])];
  if (view.filter.k === 'type' && view.filter.v && !view.filter.v.startsWith('tpl:') && !types.some((t) => t.type === view.filter.v)) {
    const t = catalogue?.type(view.filter.v);
    if (t && t.key === view.filter.v) types.push({ type: t.key, label: t.label, count: 0 });
    const order = catalogue?.types.map((x) => x.key) ?? [];
    types.sort((a, b) => order.indexOf(a.type) - order.indexOf(b.type));
  }

  return (
    <nav className="side" aria-label="Main">
      <div className="side-head">
        <Logo size={28} tone="dark" />
        <button type="button" className="side-toggle" aria-label="Hide sidebar" title="Hide sidebar (Ctrl/⌘ \)" data-testid="hide-sidebar" onClick={hide}>
          <UiIcon name="sidebar" />
        </button>
      </div>
      <button type="button" className="side-search" data-testid="side-search" onClick={quickFind}>
        <UiIcon name="search" size={16} />
        <span>Search or jump to</span>
        <kbd>{isApplePlatform() ? '⌘K' : 'Ctrl K'}</kbd>
      </button>
      {me.team?.travel && (
        <p className="travel-note" role="status" data-testid="travel-banner">
          {travelText}
        </p>
      )}
      {collections && collections.collections.length > 0 && (
        <label className="side-collection">
          <span className="visually-hidden">Collection</span>
          <select
            aria-label="Collection"
            value={collections.active ?? ''}
            onChange={(e) => {
              const v = e.target.value;
              if (v === '__edit') {
                openSettings('organize');
                return;
              }
              void run(async () => {
                await call(core, 'setActiveCollection', { collectionId: v || null });
                show({ k: 'all' });
              });
            }}
          >
            <option value="">All vaults</option>
            {collections.collections.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
            <option value="__edit">Edit collections…</option>
          </select>
        </label>
      )}
      <div className="side-items">
        <NavButton current={isCurrent({ k: 'all' })} onClick={() => show({ k: 'all' })} count={counts?.live ?? ''}>
          All items
        </NavButton>
        <NavButton current={isCurrent({ k: 'fav' })} onClick={() => show({ k: 'fav' })} count={counts?.fav ?? ''}>
          Favorites
        </NavButton>
        <NavButton current={view.page === 'health'} onClick={() => page('health')}>
          Security report
        </NavButton>
        <NavButton current={view.page === 'generator'} onClick={() => page('generator')}>
          Password generator
        </NavButton>
        {hasMembers(me) && (
          <NavButton current={view.page === 'admin'} onClick={() => page('admin')} testId="admin-nav" count={isAdmin(me) && keyWork ? '•' : undefined}>
            {adminEntryLabel(me)}
          </NavButton>
        )}
      </div>

      <Section id="categories" label="Categories" open={open.includes('categories')} toggle={() => toggleSection('categories')}>
        {counts && counts.live === 0 && types.length === 0 ? (
          <p className="side-empty">No items yet</p>
        ) : (
          <>
            {types.map((t) => (
              <NavButton key={t.type} current={isCurrent({ k: 'type', v: t.type })} onClick={() => show({ k: 'type', v: t.type })} count={t.count}>
                {t.label}
              </NavButton>
            ))}
            {(counts?.templates ?? []).map((t) => (
              <NavButton key={`tpl:${t.name}`} current={isCurrent({ k: 'type', v: `tpl:${t.name}` })} onClick={() => show({ k: 'type', v: `tpl:${t.name}` })} count={t.count}>
                {t.name}
              </NavButton>
            ))}
          </>
        )}
      </Section>

      <Section
        id="vaults"
        label="Vaults"
        open={open.includes('vaults')}
        toggle={() => toggleSection('vaults')}
        extra={
          <button type="button" className="side-add" aria-label="New vault" title="New vault" data-testid="new-vault" onClick={newVault}>
            +
          </button>
        }
      >
        <VaultTree nodes={tree?.nodes ?? []} isCurrent={(id) => isCurrent({ k: 'vault', v: id })} onOpen={(id) => show({ k: 'vault', v: id })} />
      </Section>

      {(counts?.tags.length ?? 0) > 0 && (
        <Section id="tags" label="Tags" open={open.includes('tags')} toggle={() => toggleSection('tags')}>
          {counts!.tags.map((t) => (
            <NavButton key={t.tag} current={isCurrent({ k: 'tag', v: t.tag })} onClick={() => show({ k: 'tag', v: t.tag })} count={t.count}>
              {t.tag}
            </NavButton>
          ))}
        </Section>
      )}

      <div className="side-items side-end">
        <NavButton current={isCurrent({ k: 'archive' })} onClick={() => show({ k: 'archive' })} count={counts?.archive ?? ''}>
          Archive
        </NavButton>
        <NavButton current={isCurrent({ k: 'trash' })} onClick={() => show({ k: 'trash' })} count={counts?.trash ?? ''}>
          Recently deleted
        </NavButton>
      </div>

      <AccountArea settingsShown={view.page === 'settings'} openSettings={openSettings} />
    </nav>
  );
}
