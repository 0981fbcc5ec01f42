// The wide items page: the list on the left, the selected item (or a hint) on the right.
import { useCoreRead } from '../data/useCoreRead';
import { ItemDetail } from '../item/ItemDetail';
import type { ViewApi } from '../state/viewState';
import { ItemsList } from './ItemsList';

function SelectedItem({ api, id }: { api: ViewApi; id: string }) {
  const read = useCoreRead('item', { itemId: id });
  if (read.value === undefined) return read.error ? <p className="error-line">This item isn’t available any more.</p> : null;
  if (read.value === null) return <p className="muted">This item isn’t available any more.</p>;
  return <ItemDetail key={read.value.id} entry={read.value} api={api} />;
}

export function ItemsPage({ api }: { api: ViewApi }) {
  const counts = useCoreRead('sidebarCounts', {}).value;
  const none = counts !== undefined && counts.live + counts.archive + counts.trash === 0;
  return (
    <section className="page items-page">
      <div className="panes">
        <ItemsList api={api} />
        <div className="detail-pane">
          {api.view.sel ? (
            <SelectedItem api={api} id={api.view.sel} />
          ) : (
            <div className="detail-empty">
              <h2>{none ? 'Nothing saved yet' : 'Select an item'}</h2>
              <p className="muted">Logins, cards, notes, SSH keys and more are encrypted on this device before they’re saved.</p>
              <p className="muted small">Tip: press Ctrl/⌘ K to find anything fast.</p>
            </div>
          )}
        </div>
      </div>
    </section>
  );
}
