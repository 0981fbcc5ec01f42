// A narrow item row; where something can be copied it sits in a swipe container whose action
// strip (Username, Password, Code) opens with a leftward swipe.
import { useRef, useState, type PointerEvent } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { copyToClipboard } from '../clipboard';
import { GlyphIcon } from '../components/GlyphIcon';
import { call, type ItemRow } from '../coreCalls';
import { useVaults } from '../data/vaults';
import { ItemLogo } from '../item/ItemLogo';
import { recordRecentItem } from '../storage';
import { useToast } from '../toast';
import { isApplePlatform } from '../browse/filters';
import { endSwipe, moveSwipe, startSwipe, startsSwipe, swipeActionWidth, type SwipeTrack } from '../browse/swipe';
import { Highlighted } from './parts';

export type ActionId = 'username' | 'password' | 'otp';
export const actionInfo: Record<ActionId, { label: string; glyph: string }> = {
  username: { label: 'Username', glyph: 'user' },
  password: { label: 'Password', glyph: 'key' },
  otp: { label: 'Code', glyph: 'otp' },
};

// What the row offers: user names always, secrets only where the vault grants copy.
export function quickActions(row: ItemRow, canCopy: boolean): ActionId[] {
  const out: ActionId[] = [];
  if (row.copy.username) out.push('username');
  if (row.copy.password && canCopy) out.push('password');
  if (row.copy.otp && canCopy) out.push('otp');
  return out;
}

// The keys that copy from a highlighted row (`quickCopyFor`): shown in the button's tooltip and
// announced through `aria-keyshortcuts`. The code has none.
export function copyKeys(id: ActionId, apple = isApplePlatform()): { hint: string; aria: string } | null {
  if (id === 'otp') return null;
  const shift = id === 'username';
  return {
    hint: `${apple ? '⌘' : 'Ctrl '}${shift ? (apple ? '⇧' : 'Shift ') : ''}C`,
    aria: shift ? 'Control+Shift+C Meta+Shift+C' : 'Control+C Meta+C',
  };
}

// A button that copies one value of a row, with its keys in the tooltip; `small` shows only the
// glyph (over a list row, where it must leave most of the row to open the item).
export function RowCopyButton({ id, onCopy, small = false }: { id: ActionId; onCopy: () => void; small?: boolean }) {
  const keys = copyKeys(id);
  const label = actionInfo[id].label;
  return (
    <button
      type="button"
      className={small ? 'btn sm icon-copy' : 'btn sm'}
      data-testid={`copy-${id}`}
      title={`Copy the ${label.toLowerCase()}${keys ? ` (${keys.hint})` : ''}`}
      aria-keyshortcuts={keys?.aria}
      onClick={onCopy}
    >
      {small ? (
        <>
          <GlyphIcon name={actionInfo[id].glyph} size={16} />
          <span className="visually-hidden">{label}</span>
        </>
      ) : (
        label
      )}
    </button>
  );
}

// Copies one value of a row without opening the item (the swipe actions here, the copy buttons of
// Quick Find), and records the item as recently used.
export function useRowCopy(): (row: ItemRow, id: ActionId) => Promise<unknown> {
  const { core, state } = useApp();
  const run = useRunAction();
  const toast = useToast();
  return (row, id) =>
    run(async () => {
      const { text } = await call(core, 'copyText', { itemId: row.id, what: id });
      if (!text) {
        toast('Nothing to copy', true);
        return;
      }
      const suffix = await copyToClipboard(text);
      recordRecentItem(state.accountId, row.id);
      toast(`${actionInfo[id].label} copied${suffix}`);
    });
}

interface QuickRowProps {
  row: ItemRow;
  search?: string;
  vaultName?: string | null;
  onOpen: () => void;
  style?: React.CSSProperties;
}

export function QuickRow({ row, search = '', vaultName, onOpen, style }: QuickRowProps) {
  const vaults = useVaults();
  const copyRow = useRowCopy();
  const actions = quickActions(row, vaults.can(row.vaultId, 'copy'));
  const strip = actions.length * swipeActionWidth;
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const track = useRef<SwipeTrack | null>(null);
  const swallow = useRef(false);

  const second = [row.subtitle, vaultName].filter(Boolean).join(' · ') || row.typeLabel;
  const body = (
    <>
      <ItemLogo facts={row} />
      <span className="row-text">
        <span className="row-title">
          <Highlighted title={row.title} search={search} />
        </span>
        <span className="row-sub">{second}</span>
      </span>
      {row.fav && (
        <span className="fav-star" aria-label="Favorite">
          ★
        </span>
      )}
      <span className="chev" aria-hidden="true">
        ›
      </span>
    </>
  );

  if (actions.length === 0) {
    return (
      <button type="button" className="m-row item-row" data-testid="item-row" style={style} onClick={onOpen}>
        {body}
      </button>
    );
  }

  const open = offset === -strip;
  const act = (id: ActionId) => {
    setOffset(0);
    return copyRow(row, id);
  };

  const down = (e: PointerEvent) => {
    if (!startsSwipe(e.pointerType, e.button)) return;
    swallow.current = false;
    track.current = startSwipe(e.clientX, e.clientY, offset);
  };
  const move = (e: PointerEvent) => {
    const t = track.current;
    if (!t) return;
    const next = moveSwipe(t, e.clientX, e.clientY, strip);
    track.current = next;
    if (next.dir === 'h') {
      if (!dragging) {
        setDragging(true);
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      }
      setOffset(next.offset);
    }
  };
  const up = () => {
    const t = track.current;
    track.current = null;
    setDragging(false);
    if (!t) return;
    const end = endSwipe(t, strip);
    if (end.swiped) {
      swallow.current = true;
      setOffset(end.offset);
    }
  };

  return (
    <div className="swipe-row" data-testid="swipe-row" style={style}>
      <div className="swipe-actions" style={{ width: strip }}>
        {actions.map((id) => (
          <button key={id} type="button" className={`swipe-${id === 'username' ? 'user' : id}`} data-testid={`swipe-${id}`} tabIndex={open ? 0 : -1} aria-hidden={!open} onClick={() => void act(id)}>
            <GlyphIcon name={actionInfo[id].glyph} size={20} />
            <span>{actionInfo[id].label}</span>
          </button>
        ))}
      </div>
      <button
        type="button"
        className="m-row item-row swipe-front"
        data-testid="item-row"
        style={{ transform: `translateX(${offset}px)`, transition: dragging ? 'none' : 'transform 0.18s ease', touchAction: 'pan-y' }}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
        onClick={(e) => {
          if (swallow.current) {
            swallow.current = false;
            e.preventDefault();
            return;
          }
          if (open) {
            setOffset(0);
            return;
          }
          onOpen();
        }}
      >
        {body}
      </button>
    </div>
  );
}
