// The root of the narrow Items tab: search, favourites, recently used, vaults, categories, tags,
// archive and trash.
import { shownLogo } from '../admin/logo';
import { useApp } from '../AppContext';
import { GlyphTile } from '../components/GlyphIcon';
import { useCatalogue } from '../data/catalogue';
import { useCoreRead } from '../data/useCoreRead';
import { useVaults } from '../data/vaults';
import { ItemLogo } from '../item/ItemLogo';
import { EmailBanner } from '../recovery/EmailBanner';
import { isFamily } from '../shell/org';
import type { ListFilter } from '../state/viewState';
import { recentItems } from '../storage';
import { plural, pluralLabel } from '../browse/filters';
import { travelText } from '../browse/Sidebar';
import { Group, LetterTile, MRow } from './parts';
import { QuickRow } from './QuickRow';
import { OrgFingerprintCard, TrustWarnings, useTrust } from '../trust/OrgTrust';

interface HomeProps {
  openList: (filter: ListFilter) => void;
  openItem: (id: string) => void;
  openSearch: () => void;
  newItem: () => void;
  newVault: () => void;
  shown: boolean;
}

export function HomeScreen({ openList, openItem, openSearch, newItem, newVault, shown }: HomeProps) {
  const { state } = useApp();
  const me = state.me!;
  const vaults = useVaults();
  const catalogue = useCatalogue();
  const counts = useCoreRead('sidebarCounts', {}).value;
  const trust = useTrust();
  const tree = useCoreRead('vaultTree', { scope: 'visible' }).value;
  const favs = useCoreRead('itemList', { filter: { k: 'fav' }, sort: 'name', limit: 8 }).value;
  // Re-read whenever the screen comes back into view, so the list follows what was opened.
  const recentIds = shown ? recentItems(state.accountId) : [];
  const recent = useCoreRead('itemRows', shown ? { ids: recentIds } : null).value;
  const live = counts?.live ?? 0;
  const recentLive = (recent ?? []).filter((r) => !r.archived && !r.trashed).slice(0, 5);
  const who = isFamily(me) ? 'A family organizer' : 'An administrator';
  const tags = [...(counts?.tags ?? [])].sort((a, b) => a.tag.localeCompare(b.tag));

  return (
    <div className="m-home">
      <h1 className="m-large-title">Items</h1>
      <p className="m-org muted">
        {shownLogo(me.team?.logo) && <img className="m-org-logo" src={shownLogo(me.team?.logo)!} alt="" width={18} height={18} />}
        {me.team?.name ?? me.account.name} · {live.toLocaleString()}
      </p>
      <button type="button" className="m-search-btn" data-testid="m-search" onClick={openSearch}>
        {live > 0 ? `Search ${live.toLocaleString()} ${plural(live, 'item')}` : 'Search items'}
      </button>
      {me.account.emailVerified === false && <EmailBanner email={me.account.email} />}
      {me.team?.status === 'pending' && (
        <p className="notice">
          You’ve joined {me.team.name}. {who} needs to confirm you before shared vaults appear here.
        </p>
      )}
      {me.team?.status === 'pending' && <OrgFingerprintCard trust={trust} />}
      <TrustWarnings trust={trust} />
      {me.team?.travel && <p className="notice">{travelText}</p>}
      {counts && live === 0 && (
        <div className="m-empty">
          <p>Nothing saved yet. Logins, cards, notes and more are encrypted on this device before they’re saved.</p>
          <button type="button" className="btn primary" onClick={newItem}>
            Add your first item
          </button>
        </div>
      )}
      {favs && favs.total > 0 && (
        <Group
          title="Favorites"
          fold="favorites"
          card={false}
          action={
            favs.total > 8 ? (
              <button type="button" className="link" onClick={() => openList({ k: 'fav' })}>
                See all
              </button>
            ) : undefined
          }
        >
          <div className="m-favs">
            {favs.rows.map((r) => (
              <button key={r.id} type="button" className="m-fav" data-testid="m-fav" onClick={() => openItem(r.id)}>
                <ItemLogo facts={r} />
                <span>{r.title}</span>
              </button>
            ))}
          </div>
        </Group>
      )}
      {recentLive.length > 0 && (
        <Group title="Recently used" fold="recent">
          {recentLive.map((r) => (
            <QuickRow key={r.id} row={r} onOpen={() => openItem(r.id)} />
          ))}
        </Group>
      )}
      <Group>
        <MRow testId="m-all" icon={<GlyphTile name="vault" color="#0B2540" />} title="All items" count={live} onClick={() => openList({ k: 'all' })} />
        {favs && favs.total === 0 && (
          <MRow icon={<GlyphTile name="star" color="#F59E0B" />} title="Favorites" second="Star items to keep them at the top" count={0} onClick={() => openList({ k: 'fav' })} />
        )}
      </Group>
      <Group
        title="Vaults"
        fold="vaults"
        action={
          <button type="button" className="link small" data-testid="m-new-vault" onClick={newVault}>
            New vault
          </button>
        }
      >
        {(tree?.nodes ?? [])
          .filter((n) => n.depth === 0)
          .map((n) => (
            <MRow
              key={n.id}
              testId="m-vault"
              icon={<LetterTile name={n.name} shared={n.kind === 'shared'} />}
              title={n.name}
              second={`${n.kind === 'shared' ? 'Shared' : 'Private'}${n.childCount > 0 ? ` · ${n.childCount} ${plural(n.childCount, 'vault')}` : ''}`}
              count={n.count}
              onClick={() => openList({ k: 'vault', v: n.id })}
            />
          ))}
        {vaults.list.length === 0 && <p className="m-none muted">No vaults yet</p>}
      </Group>
      <Group title="Categories" fold="categories">
        {counts && counts.types.length + counts.templates.length === 0 && <p className="m-none muted">No items yet</p>}
        {(counts?.types ?? []).map((t) => {
          const info = catalogue?.type(t.type);
          return (
            <MRow
              key={t.type}
              testId="m-category"
              icon={<GlyphTile name={info?.glyph ?? 'app'} color={info?.color ?? '#475569'} />}
              title={pluralLabel(t.label)}
              count={t.count}
              onClick={() => openList({ k: 'type', v: t.type })}
            />
          );
        })}
        {(counts?.templates ?? []).map((t) => (
          <MRow key={`tpl:${t.name}`} testId="m-category" icon={<GlyphTile name="app" color="#0F766E" />} title={t.name} count={t.count} onClick={() => openList({ k: 'type', v: `tpl:${t.name}` })} />
        ))}
      </Group>
      {tags.length > 0 && (
        <Group title="Tags" fold="tags">
          {tags.map((t) => (
            <MRow
              key={t.tag}
              icon={
                <span className="ico tag-tile" aria-hidden="true">
                  #
                </span>
              }
              title={t.tag}
              count={t.count}
              onClick={() => openList({ k: 'tag', v: t.tag })}
            />
          ))}
        </Group>
      )}
      <Group>
        <MRow icon={<GlyphTile name="folder" color="#52677D" />} title="Archive" count={counts?.archive ?? 0} onClick={() => openList({ k: 'archive' })} />
        <MRow icon={<GlyphTile name="document" color="#B91C1C" />} title="Recently deleted" count={counts?.trash ?? 0} onClick={() => openList({ k: 'trash' })} />
      </Group>
    </div>
  );
}
