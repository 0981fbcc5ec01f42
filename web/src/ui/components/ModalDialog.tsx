import { useEffect, useRef, useState, type ReactNode } from 'react';

const focusCandidates = 'input, select, textarea, button';

function usable(el: HTMLElement): boolean {
  return !(el as HTMLButtonElement).disabled && !el.hidden && !(el instanceof HTMLInputElement && el.type === 'hidden');
}

// React's autoFocus focuses during commit, before effects run: keep that; otherwise an
// [autofocus] element, else the first usable field or button.
function focusFirst(panel: HTMLElement): void {
  if (panel.contains(document.activeElement)) return;
  const marked = panel.querySelector<HTMLElement>('[autofocus]');
  const target = marked ?? Array.from(panel.querySelectorAll<HTMLElement>(focusCandidates)).find(usable);
  target?.focus();
}
const tabbable =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function tabbableIn(panel: HTMLElement): HTMLElement[] {
  return Array.from(panel.querySelectorAll<HTMLElement>(tabbable)).filter((el) => usable(el) && el.tabIndex !== -1);
}

// Open dialogs, innermost last: only the innermost answers Escape and keeps Tab, so a question
// asked over a dialog (such as "Discard changes?") is not closed together with it.
const openDialogs: object[] = [];

interface ModalDialogProps {
  onClose: () => void;
  wide?: boolean;
  label: string;
  children: ReactNode;
}

// A modal panel over a backdrop: focus moves in on opening, stays inside while Tab is pressed,
// and returns where it was on closing. Escape and a press on the backdrop close it.
export function ModalDialog({ onClose, wide = false, label, children }: ModalDialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  // Read while rendering, before an autoFocus child takes the focus.
  const [previous] = useState(() => document.activeElement as HTMLElement | null);

  useEffect(() => {
    if (panel.current) focusFirst(panel.current);
    return () => {
      if (previous && typeof previous.focus === 'function' && previous.isConnected) previous.focus();
    };
  }, [previous]);

  useEffect(() => {
    const token = {};
    openDialogs.push(token);
    const onKey = (e: KeyboardEvent) => {
      const box = panel.current;
      if (!box || openDialogs[openDialogs.length - 1] !== token) return;
      if (e.key === 'Escape') {
        e.stopPropagation();
        e.preventDefault();
        close.current();
        return;
      }
      if (e.key !== 'Tab') return;
      const items = tabbableIn(box);
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      const inside = active instanceof Node && box.contains(active);
      if (e.shiftKey && (active === first || !inside)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !inside)) {
        e.preventDefault();
        first.focus();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      openDialogs.splice(openDialogs.indexOf(token), 1);
    };
  }, []);

  return (
    <div
      className="modal-bg"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close.current();
      }}
    >
      <div ref={panel} className={wide ? 'modal wide' : 'modal'} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
