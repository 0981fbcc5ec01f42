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

// Base64 in slices, so a large file never spreads into one giant argument list.
export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function readBytes(file: File): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(new Error(`${file.name} couldn’t be read.`));
    reader.readAsArrayBuffer(file);
  });
}

export function browserDownload(name: string, type: string, bytes: Uint8Array, releaseMs = 1000): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: type || 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), releaseMs);
}

// Answers the toast text when the host saved the file, else null (the browser has it).
export async function offerAttachment(file: AttachmentBytes): Promise<string | null> {
  const bytes = bytesOf(file.base64);
  const path = await saveDownload(file.name, bytes);
  if (path !== null) return `Saved to Downloads: ${savedName(path, file.name)}`;
  browserDownload(file.name, file.type, bytes);
  return null;
}
