// Copying with automatic clearing: the copied text is wiped from the clipboard after the
// organisation's `clipboardClearSec` (90 s by default), unless something else was copied since.
let clearSeconds = 90;
let pending: ReturnType<typeof setTimeout> | undefined;

export function setClipboardClearSeconds(seconds: unknown): void {
  clearSeconds = typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? seconds : 90;
}

export function clearSuffix(): string {
  return ` · clears in ${clearSeconds}s`;
}

export async function copyToClipboard(text: string): Promise<string> {
  if (!navigator.clipboard?.writeText) throw new Error('Copying isn’t available here.');
  await navigator.clipboard.writeText(text);
  if (pending) clearTimeout(pending);
  pending = setTimeout(async () => {
    pending = undefined;
    try {
      const now = navigator.clipboard.readText ? await navigator.clipboard.readText() : text;
      if (now === text) await navigator.clipboard.writeText('');
    } catch {
      // reading may be refused: clear blindly rather than leave a secret behind
      await navigator.clipboard.writeText('').catch(() => {});
    }
  }, clearSeconds * 1000);
  return clearSuffix();
}
