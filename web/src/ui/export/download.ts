// Handing a text file to the user: the desktop host saves it into Downloads; a browser gets an
// in-memory file as a download, released 500 ms after the download starts.
import { saveDownload } from '../../bridge/desktop';
import { browserDownload } from '../item/attachments';
import { savedName } from '../item/fieldRows';

// Answers the toast text when the host saved the file, else null (the browser has it).
export async function saveTextFile(name: string, text: string, type: string): Promise<string | null> {
  const bytes = new TextEncoder().encode(text);
  const path = await saveDownload(name, bytes);
  if (path !== null) return `Saved to Downloads: ${savedName(path, name)}`;
  browserDownload(name, type, bytes, 500);
  return null;
}
