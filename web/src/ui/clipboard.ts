// Copying with automatic clearing. The copied text is wiped from the clipboard after a delay
// (the organisation's `clipboardClearSec`, 90 s until the policy is known; callers may pass their
// own, and 0 never clears), but only while the clipboard still holds exactly what we put there:
// text the user copied since is never touched. There is at most one pending clear in the program.
// In the desktop app the host writes and clears (its timer keeps running while the window is
// hidden or minimised, when the page's own timers are throttled).
import { hostClipboardCopy } from '../bridge/desktop';

export const defaultClearSeconds = 90;
let clearSeconds = defaultClearSeconds;
let pending: ReturnType<typeof setTimeout> | undefined;

// The policy value: a non-negative number of seconds (fractions dropped); anything else keeps
// the default.
export function setClipboardClearSeconds(seconds: unknown): void {
  clearSeconds =
    typeof seconds === 'number' && Number.isFinite(seconds) && seconds >= 0 ? Math.floor(seconds) : defaultClearSeconds;
}

export function clipboardClearSeconds(): number {
  return clearSeconds;
}

// " · clears in {seconds}s" while copies are cleared, else nothing.
export function clearSuffix(seconds: number = clearSeconds): string {
  return seconds > 0 ? ` · clears in ${seconds}s` : '';
}

// The page's clipboard, where the platform offers one.
export interface PageClipboard {
  writeText(text: string): Promise<void>;
  readText?: () => Promise<string>;
}

function pageClipboard(): PageClipboard | undefined {
  return typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
}

async function clearIfStill(clipboard: PageClipboard, text: string): Promise<void> {
  let now: string | undefined;
  try {
    now = clipboard.readText ? await clipboard.readText() : undefined;
  } catch {
    now = undefined; // reading refused: clear anyway rather than leave a secret behind
  }
  if (now === undefined || now === text) await clipboard.writeText('').catch(() => {});
}

// Copies `text` and answers the suffix its confirmation toast carries (for the delay used).
export async function copyToClipboard(text: string, delaySeconds: number = clearSeconds): Promise<string> {
  const delay = Number.isFinite(delaySeconds) && delaySeconds > 0 ? Math.floor(delaySeconds) : 0;
  if (await hostClipboardCopy(text, delay)) return clearSuffix(delay);
  const clipboard = pageClipboard();
  if (!clipboard?.writeText) throw new Error('Copying isn’t available here.');
  await clipboard.writeText(text);
  if (pending) clearTimeout(pending);
  pending = undefined;
  if (delay > 0) {
    const timer = setTimeout(() => {
      if (pending === timer) pending = undefined;
      void clearIfStill(clipboard, text);
    }, delay * 1000);
    pending = timer;
  }
  return clearSuffix(delay);
}
