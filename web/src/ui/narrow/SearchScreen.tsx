// The narrow search: recent searches while empty; matches with the title matches first, kind
// chips for the commonest types, and at most 100 rows.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../AppContext';
import { useCatalogue } from '../data/catalogue';
import { useCoreRead } from '../data/useCoreRead';
import { clearSearches, recentSearches, recordSearch } from '../storage';
import { Group } from './parts';
import { QuickRow } from './QuickRow';
import { pluralLabel } from '../browse/filters';

export function SearchScreen({ openItem, shown }: { openItem: (id: string) => void; shown: boolean }) {
  const { state } = useApp();
  const catalogue = useCatalogue();
  const [search, setSearch] = useState('');
  const [kind, setKind] = useState('');
  const [recent, setRecent] = useState(() => recentSearches(state.accountId));
  const field = useRef<HTMLInputElement>(null);
  const q = search.trim();
  const list = useCoreRead('itemList', q ? { filter: { k: 'all' }, search: q, sort: 'name', titleFirst: true, kind: kind || undefined, limit: 100 } : null).value;

  useEffect(() => {
    if (shown) field.current?.focus();
  }, [shown]);

  const kinds = list?.kinds ?? [];
  const all = kinds.reduce((n, k) => n + k.count, 0);
  const top4 = kinds.slice(0, 4);
  const kindLabel = (type: string) => {
    const info = catalogue?.types.find((t) => t.key === type);
    return info ? pluralLabel(info.label) : 'Others';
  };

  const open = (id: string) => {
    setRecent(recordSearch(state.accountId, search));
    openItem(id);
  };

  return (
    <div className="m-search">
      <input
        ref={field}
        className="in m-search-field"
        type="search"
        placeholder="Search all items"
        aria-label="Search all items"
        value={search}
        onChange={(e) => {
          setSearch(e.target.value);
          if (!e.target.value.trim()) setKind('');
        }}
      />
      {!q ? (
        recent.length > 0 ? (
          <Group
            title="Recent searches"
            card={false}
            action={
              <button
                type="button"
                className="link"
                onClick={() => {
                  clearSearches(state.accountId);
                  setRecent([]);
                }}
              >
                Clear
              </button>
            }
          >
            <div className="chips">
              {recent.map((s) => (
                <button key={s} type="button" className="chip" onClick={() => setSearch(s)}>
                  {s}
                </button>
              ))}
            </div>
          </Group>
        ) : (
          <p className="m-none muted">Search titles, usernames, websites, tags and notes.</p>
        )
      ) : (
        list && (
          <>
            {all > 0 && (
              <div className="chips" role="radiogroup" aria-label="Kind">
                <button type="button" role="radio" aria-checked={kind === ''} className="chip" onClick={() => setKind('')}>
                  All {all}
                </button>
                {top4.map((k) => (
                  <button key={k.type} type="button" role="radio" aria-checked={kind === k.type} className="chip" onClick={() => setKind(k.type)}>
                    {kindLabel(k.type)} {k.count}
                  </button>
                ))}
              </div>
            )}
            {list.total === 0 ? (
              <p className="m-none muted">Nothing matches “{search}”.</p>
            ) : (
              <div className="m-card">
                {list.rows.map((r) => (
                  <QuickRow key={r.id} row={r} search={search} onOpen={() => open(r.id)} />
                ))}
              </div>
            )}
          </>
        )
      )}
    </div>
  );
}
