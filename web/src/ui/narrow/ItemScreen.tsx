// The narrow item screen: the item view (kept across the item's revisions, so an editor open on it
// survives a sync), and the item recorded as recently used whenever the screen is shown.
import { useEffect } from 'react';
import { useApp } from '../AppContext';
import { useCoreRead } from '../data/useCoreRead';
import { ItemDetail } from '../item/ItemDetail';
import type { ViewApi } from '../state/viewState';
import { recordRecentItem } from '../storage';

export function ItemScreen({ id, api, shown }: { id: string; api: ViewApi; shown: boolean }) {
  const { state } = useApp();
  const read = useCoreRead('item', { itemId: id });
  useEffect(() => {
    if (shown) recordRecentItem(state.accountId, id);
  }, [shown, id, state.accountId]);
  if (read.value === undefined && !read.error) return null;
  if (!read.value) return <p className="m-none muted">This item isn’t available any more.</p>;
  return (
    <div className="m-item">
      <ItemDetail key={read.value.id} entry={read.value} api={api} />
    </div>
  );
}
