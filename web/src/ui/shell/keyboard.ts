// The wide shell's keyboard shortcuts as one pure decision, so the rules can be read (and tested)
// in one place.
export type ShortcutAction = 'quick' | 'lock' | 'sidebar' | 'search' | 'new';

export interface ShortcutContext {
  // A shell dialog is open, or any modal backdrop is in the document.
  dialogOpen: boolean;
}

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

export function shortcutFor(e: KeyLike, context: ShortcutContext): ShortcutAction | null {
  const command = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (command && key === 'k' && !e.shiftKey) return 'quick';
  if (command && e.shiftKey && key === 'l') return 'lock';
  if (command && key === '\\' && !e.shiftKey) return 'sidebar';
  if (isTypingTarget(e.target) || command || e.altKey || context.dialogOpen) return null;
  if (e.key === '/') return 'search';
  if (e.key === 'n' || e.key === 'N') return 'new';
  return null;
}

// Quick copy from the highlighted or focused row (Quick find, the wide list) without opening the
// item: the usual copy keys copy its password, with Shift its user name. While text is selected
// they are left to the system, so copying a selection still copies the selection.
export type QuickCopyAction = 'password' | 'username';

export function hasSelectedText(target: EventTarget | null): boolean {
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
    if (target.selectionStart !== null && target.selectionStart !== target.selectionEnd) return true;
  }
  const selection = typeof window.getSelection === 'function' ? window.getSelection() : null;
  return !!selection && !selection.isCollapsed && selection.toString() !== '';
}

export function quickCopyFor(e: KeyLike): QuickCopyAction | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== 'c') return null;
  if (hasSelectedText(e.target)) return null;
  return e.shiftKey ? 'username' : 'password';
}
