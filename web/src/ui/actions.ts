// How interface actions report failure: the error's own finished sentence, shown unchanged.
import { useCallback, useState } from 'react';
import { somethingWentWrong } from '../core/errors';
import { useToast } from './toast';

export function errorText(value: unknown): string {
  if (typeof value === 'string') return value || somethingWentWrong;
  if (value && typeof value === 'object' && 'message' in value) {
    const message = (value as { message: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return somethingWentWrong;
}

export type RunAction = <T>(action: () => Promise<T>) => Promise<T | undefined>;

// Awaits the action; a failure is logged and shown as a red toast, and answers undefined.
export function useRunAction(): RunAction {
  const toast = useToast();
  return useCallback<RunAction>(
    async (action) => {
      try {
        return await action();
      } catch (e) {
        console.warn('Action failed:', e);
        toast(errorText(e), true);
        return undefined;
      }
    },
    [toast],
  );
}

// An action with a busy state for the button that starts it: failures are red toasts (as with
// useRunAction); answers whether the action worked.
export function useBusyAction(): [busy: boolean, act: (action: () => Promise<unknown>) => Promise<boolean>] {
  const run = useRunAction();
  const [busy, setBusy] = useState(false);
  const act = useCallback(
    async (action: () => Promise<unknown>) => {
      setBusy(true);
      try {
        return (
          (await run(async () => {
            await action();
            return true;
          })) ?? false
        );
      } finally {
        setBusy(false);
      }
    },
    [run],
  );
  return [busy, act];
}
