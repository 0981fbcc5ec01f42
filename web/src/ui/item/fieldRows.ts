// Which rows the item view shows, and how a field row behaves: pure rules over the item and the
// type catalogue, kept apart from the drawing so they can be tested.
import type { Item } from '../../core/commands.gen';
import type { FieldDef, TypeInfo } from '../data/catalogue';

export interface CustomField {
  label: string;
  type: string;
  value: string;
  tpl?: boolean;
}

export interface FieldRowData {
  key: string; // field key, or "cf:N" for custom field N
  def: FieldDef;
  value: string;
  custom?: number;
}

export const masked = '••••••••••••';
export const maskedHistory = '••••••••••';

const noFlags = { secret: false, gen: false, otp: false, url: false, multi: false, expiry: false, mono: false };

export function customDef(index: number, f: CustomField): FieldDef {
  return {
    k: `cf:${index}`,
    l: f.label || 'Field',
    ...noFlags,
    secret: f.type === 'concealed' || f.type === 'otp',
    otp: f.type === 'otp',
    url: f.type === 'url',
    multi: f.type === 'multiline',
  };
}

export function customFields(item: Item): CustomField[] {
  const list = Array.isArray(item.custom) ? item.custom : [];
  return list.map((f) => {
    const o = (f && typeof f === 'object' ? f : {}) as Record<string, unknown>;
    return { label: String(o.label ?? ''), type: String(o.type ?? 'text'), value: String(o.value ?? ''), tpl: o.tpl === true };
  });
}

function fieldsOf(item: Item): Record<string, string> {
  const f = item.fields;
  return f && typeof f === 'object' ? (f as Record<string, string>) : {};
}

// The main card (built-in fields in catalogue order, then template fields) and "More fields"
// (the other custom fields); only fields with a value get a row.
export function itemRows(item: Item, type: TypeInfo): { main: FieldRowData[]; more: FieldRowData[] } {
  const fields = fieldsOf(item);
  const main: FieldRowData[] = type.fields.filter((d) => (fields[d.k] ?? '') !== '').map((d) => ({ key: d.k, def: d, value: String(fields[d.k]) }));
  const more: FieldRowData[] = [];
  customFields(item).forEach((f, i) => {
    if (!f.value) return;
    const row = { key: `cf:${i}`, def: customDef(i, f), value: f.value, custom: i };
    (f.tpl ? main : more).push(row);
  });
  return { main, more };
}

export function generatedKey(type: TypeInfo): string | null {
  return type.fields.find((d) => d.gen)?.k ?? null;
}

export function primaryPassword(item: Item, type: TypeInfo): string {
  const k = generatedKey(type);
  return k ? String(fieldsOf(item)[k] ?? '') : '';
}

// The user holds a value when it is not secret or the vault grants copy.
export function holdsValue(def: FieldDef, canCopy: boolean): boolean {
  return !def.secret || canCopy;
}

export function shownValue(def: FieldDef, value: string, revealed: boolean, holds: boolean): string {
  if (!def.secret) return value;
  return holds && revealed ? value : masked;
}

export type Remark = { k: 'meter' } | { k: 'badge'; tone: 'red' | 'amber'; text: string } | null;

// At most one remark under a value; the later rule wins.
export function remarkFor(row: FieldRowData, opts: { generated: boolean; holds: boolean; expiryDays: number | null | undefined }): Remark {
  let remark: Remark = null;
  if (opts.generated && row.value !== '' && opts.holds) remark = { k: 'meter' };
  if (row.def.expiry && typeof opts.expiryDays === 'number' && opts.expiryDays < 60) {
    remark = opts.expiryDays < 0 ? { k: 'badge', tone: 'red', text: 'Expired' } : { k: 'badge', tone: 'amber', text: 'Expires soon' };
  }
  if (row.def.url && /^http:\/\//i.test(row.value)) remark = { k: 'badge', tone: 'amber', text: 'Not secure (http)' };
  return remark;
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export interface FileRef {
  id: string;
  name: string;
  size: number;
  type: string;
}

export function filesOf(item: Item): FileRef[] {
  const list = Array.isArray(item.files) ? item.files : [];
  return list
    .filter((f): f is Record<string, unknown> => !!f && typeof f === 'object' && typeof (f as { id?: unknown }).id === 'string')
    .map((f) => ({ id: String(f.id), name: String(f.name ?? 'attachment'), size: Number(f.size ?? 0), type: String(f.type ?? '') }));
}

export interface HistoryEntry {
  v: string;
  t: number;
}

// Newest first, as the view lists them.
export function passwordHistory(item: Item): HistoryEntry[] {
  const list = Array.isArray(item.pwHistory) ? item.pwHistory : [];
  return list
    .filter((e): e is HistoryEntry => !!e && typeof e === 'object' && typeof (e as HistoryEntry).v === 'string')
    .map((e) => ({ v: e.v, t: Number(e.t) }))
    .reverse();
}

// The last component of a saved path (either slash), or the fallback name.
export function savedName(path: string, fallback: string): string {
  const last = path.split(/[\\/]/).pop() ?? '';
  return last || fallback;
}
