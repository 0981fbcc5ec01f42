import { useState } from 'react';
import { errorText } from '../actions';
import { useToast } from '../toast';
import { ModalDialog } from './ModalDialog';

interface ConfirmDialogProps {
  title: string;
  text: string;
  ok: string;
  cancel?: string;
  danger?: boolean;
  onClose: () => void;
  onOk: () => unknown;
}

// Asks once; the confirm button is disabled while the action runs, and the dialog closes when it
// finishes, whether it worked or not; a failure the action did not report is shown as a toast.
export function ConfirmDialog({ title, text, ok, cancel = 'Cancel', danger = false, onClose, onOk }: ConfirmDialogProps) {
  const [running, setRunning] = useState(false);
  const toast = useToast();
  const confirm = async () => {
    setRunning(true);
    try {
      await onOk();
    } catch (e) {
      console.warn('Confirmed action failed:', e);
      toast(errorText(e), true);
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
          {cancel}
        </button>
        <button type="button" className={danger ? 'btn danger' : 'btn primary'} disabled={running} onClick={confirm}>
          {ok}
        </button>
      </div>
    </ModalDialog>
  );
}
