// Copying with automatic clearing: the copied text is wiped from the clipboard after the
// organisation's `clipboardClearSec` (90 s until the policy is known; 0 means never), unless
// something else was copied since. There is at most one pending clear in the whole program.
let clearSeconds = 90;
let pending: ReturnType<typeof setTimeout> | undefined;

// A policy value that is not a whole, non-negative number of seconds keeps the default.
export function setClipboardClearSeconds(seconds: unknown): void {
  clearSeconds = typeof seconds === 'number' && Number.isFinite(seconds) && seconds >= 0 ? Math.floor(seconds) : 90;
}

export function clipboardClearSeconds(): number {
  return clearSeconds;
}

export function clearSuffix(): string {
  return clearSeconds > 0 ? ` · clears in ${clearSeconds}s` : '';
}

async function clearIfStill(text: string): Promise<void> {
  try {
    const now = navigator.clipboard.readText ? await navigator.clipboard.readText() : text;
    if (now === text) await navigator.clipboard.writeText('');
  } catch {
    // reading may be refused: clear blindly rather than leave a secret behind
    await navigator.clipboard.writeText('').catch(() => {});
  }
}

// Copies `text`; answers the suffix the confirmation toast carries. `delaySeconds` 0 never clears.
export async function copyToClipboard(text: string, delaySeconds: number = clearSeconds): Promise<string> {
  if (!navigator.clipboard?.writeText) throw new Error('Copying isn’t available here.');
  await navigator.clipboard.writeText(text);
  if (pending) clearTimeout(pending);
  pending = undefined;
  if (delaySeconds > 0) {
    pending = setTimeout(() => {
      pending = undefined;
      void clearIfStill(text);
    }, delaySeconds * 1000);
  }
  return delaySeconds > 0 ? ` · clears in ${delaySeconds}s` : '';
}
