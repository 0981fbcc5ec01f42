// Saving a decrypted attachment: through the desktop host into Downloads, or, in a browser, as
// an ordinary download of an in-memory file that is released a second later.
import { saveDownload } from '../../bridge/desktop';
import type { AttachmentBytes } from '../coreCalls';
import { savedName } from './fieldRows';

export function bytesOf(base64: string): Uint8Array {
  const text = atob(base64);
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

export function browserDownload(name: string, type: string, bytes: Uint8Array): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: type || 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Answers the toast text when the host saved the file, else null (the browser has it).
export async function offerAttachment(file: AttachmentBytes): Promise<string | null> {
  const bytes = bytesOf(file.base64);
  const path = await saveDownload(file.name, bytes);
  if (path !== null) return `Saved to Downloads: ${savedName(path, file.name)}`;
  browserDownload(file.name, file.type, bytes);
  return null;
}
