import { useCallback, useState } from 'react';
import { isNeedsDeviceCode, toCoreError } from '../../core/errors';
import { errorText } from '../actions';
import { useToast } from '../toast';

export interface PendingCode {
  pendingId: string;
  maskedEmail: string;
  email: string;
}

// Runs one sign-in operation at a time: busy while it runs; a device-code demand is kept for the
// code form; any other failure is a red toast, or goes to `report` (a form's own error line) when
// one is given, and the form keeps its input.
export function useAuthOps(onNeedsCode: (pending: PendingCode) => void) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const run = useCallback(
    async (op: () => Promise<unknown>, onDone: () => void | Promise<void>, report?: (message: string) => void): Promise<void> => {
      setBusy(true);
      try {
        await op();
      } catch (reason) {
        const e = reason instanceof Error ? reason : toCoreError(reason);
        if (e.name === 'CancelledQuietly') {
          // the person dismissed a prompt: nothing to report
        } else if (isNeedsDeviceCode(e)) {
          onNeedsCode({ pendingId: e.data.pendingId, maskedEmail: e.data.maskedEmail, email: e.data.email });
        } else {
          console.warn('Sign-in step failed:', e);
          if (report) report(errorText(e));
          else toast(errorText(e), true);
        }
        setBusy(false);
        return;
      }
      setBusy(false);
      await onDone();
    },
    [onNeedsCode, toast],
  );
  return { busy, run };
}
