// What the settings dialogs share: one step at a time, busy while it runs, and its failure kept
// in the dialog's own error line instead of a toast.
import { useCallback, useState } from 'react';
import { errorText } from '../actions';

export function useDialogAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const attempt = useCallback(async (work: () => Promise<void>) => {
    setError('');
    setBusy(true);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, setError, attempt };
}
