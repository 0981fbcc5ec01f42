// How interface actions report failure: the error's own finished sentence, shown unchanged.
import { useCallback } from 'react';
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
