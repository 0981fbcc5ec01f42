// Asking before a dismissed editor drops what was typed: Escape or a press on the backdrop with
// unsaved changes asks "Discard changes?"; without changes the editor closes at once.
import { useState, type ReactNode } from 'react';
import { ConfirmDialog } from './ConfirmDialog';

export function useDiscardGuard(changed: () => boolean, discard: () => void, text: string): { dismiss: () => void; question: ReactNode } {
  const [asking, setAsking] = useState(false);
  const dismiss = () => (changed() ? setAsking(true) : discard());
  const question = asking ? (
    <ConfirmDialog
      title="Discard changes?"
      text={text}
      ok="Discard"
      cancel="Keep editing"
      danger
      onClose={() => setAsking(false)}
      onOk={discard}
    />
  ) : null;
  return { dismiss, question };
}
