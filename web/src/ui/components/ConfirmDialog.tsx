import { useState } from 'react';
import { ModalDialog } from './ModalDialog';

interface ConfirmDialogProps {
  title: string;
  text: string;
  ok: string;
  danger?: boolean;
  onClose: () => void;
  onOk: () => unknown;
}

// Asks once; the confirm button is disabled while the action runs, and the dialog closes when it
// finishes, whether it worked or not (the action reports its own failure).
export function ConfirmDialog({ title, text, ok, danger = false, onClose, onOk }: ConfirmDialogProps) {
  const [running, setRunning] = useState(false);
  const confirm = async () => {
    setRunning(true);
    try {
      await onOk();
    } finally {
      setRunning(false);
      onClose();
    }
  };
  return (
    <ModalDialog onClose={onClose} label={title}>
      <h2>{title}</h2>
      <p>{text}</p>
      <div className="modal-foot">
        <button type="button" className="btn" autoFocus onClick={onClose}>
          Cancel
        </button>
        <button type="button" className={danger ? 'btn danger' : 'btn primary'} disabled={running} onClick={confirm}>
          {ok}
        </button>
      </div>
    </ModalDialog>
  );
}
