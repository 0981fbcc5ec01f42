// The editor's rules, apart from React: the item being edited, what Save validates and stores,
// custom field kinds, tags, sizes, the vault an item starts in, and the dialog's wording.
import type { ItemTemplate } from '../../core/commands.gen';
import type { FieldDef } from '../data/catalogue';

export interface CustomField {
  label: string;
  type: string;
  value: string;
  tpl?: boolean;
}

export interface FileRef {
  id: string;
  name: string;
  size: number;
  type: string;
  key: string;
}

export interface GlyphChoice {
  glyph: string;
  color: string;
}

export interface TemplateRef {
  id: string;
  name: string;
  color: string;
  glyph?: string;
}

export interface EditorItem {
  id: string;
  type: string;
  title: string;
  fields: Record<string, string>;
  urls: string[];
  custom: CustomField[];
  tags: string[];
  notes: string;
  files: FileRef[];
  exactHost?: true;
  // Offered by the SSH agent, in this place of the offer order (ssh items only).
  sshAgent?: number;
  template?: TemplateRef;
  icon?: GlyphChoice;
  [member: string]: unknown;
}

export type { ItemTemplate };

// ---- Saving

// Tags as typed: split at commas, trimmed, empty pieces dropped, the first of duplicates kept.
export function parseTags(text: string): string[] {
  const out: string[] = [];
  for (const piece of text.split(',')) {
    const tag = piece.trim();
    if (tag && !out.includes(tag)) out.push(tag);
  }
  return out;
}

export function tagsText(tags: readonly string[]): string {
  return tags.join(', ');
}

// The item Save hands to the core: title trimmed, empty fields and websites dropped, custom
// fields kept when they come from the template or carry a label or a value, tags parsed.
export function itemToSave(item: EditorItem, tags: string): EditorItem {
  const fields: Record<string, string> = {};
  for (const [k, v] of Object.entries(item.fields)) if (typeof v === 'string' && v !== '') fields[k] = v;
  return {
    ...item,
    title: item.title.trim(),
    fields,
    urls: item.urls.map((u) => u.trim()).filter(Boolean),
    custom: item.custom.filter((f) => f.tpl || f.label.trim() !== '' || f.value !== ''),
    tags: parseTags(tags),
  };
}

export const titleMissing = 'Give this item a title.';
export const otpFieldInvalid = 'That isn’t a valid one-time password secret or otpauth:// link.';
export const otpCustomInvalid = 'Not a valid one-time password secret.';

export type Errors = Record<string, string>;

// The error map of the item, in the order the checks run (title, the built-in one-time password
// field, custom fields of that kind), so the first key is the input to focus.
export async function validateItem(
  item: EditorItem,
  fieldDefs: readonly FieldDef[],
  isValidOtp: (secret: string) => Promise<boolean>,
): Promise<Errors> {
  const errors: Errors = {};
  if (!item.title.trim()) errors.title = titleMissing;
  for (const f of fieldDefs) {
    const value = item.fields[f.k] ?? '';
    if (f.otp && value !== '' && !(await isValidOtp(value))) errors[f.k] = otpFieldInvalid;
  }
  for (const [i, f] of item.custom.entries()) {
    if (f.type === 'otp' && f.value !== '' && !(await isValidOtp(f.value))) errors[`cf${i}`] = otpCustomInvalid;
  }
  return errors;
}

// ---- Custom fields

// Kinds that show one line of text.
const oneLine = new Set(['text', 'concealed', 'url', 'otp']);

// A field switched to another kind keeps its label and its value; a kind that shows one line
// gets line breaks as spaces (a one-line box would silently run the lines together).
export function convertCustomField(field: CustomField, kind: string): CustomField {
  const value = oneLine.has(kind) ? field.value.replace(/\r?\n/g, ' ') : field.value;
  return { ...field, type: kind, value: field.type === kind ? field.value : value };
}

// The date box shows only calendar dates; any other text stays visible in a plain box.
export function showsAsDate(value: string): boolean {
  return value === '' || /^\d{4}-\d{2}-\d{2}$/.test(value);
}

export function newCustomField(): CustomField {
  return { label: '', type: 'text', value: '' };
}

// ---- Attachments

export const maxAttachmentBytes = 10485760;

export function tooLargeMessage(name: string): string {
  return `${name} is larger than 10 MB.`;
}

// ---- Vault

export interface VaultChoice {
  id: string;
  name: string;
  isPrimary: boolean;
}

// The vault an item starts in: its own when editing; the copied item's, the list's vault filter,
// the primary vault, then the first vault that takes new items; none when nothing applies.
export function initialVault(args: {
  editingVault?: string;
  copiedVault?: string;
  filterVault?: string;
  primaryId: string | null;
  creatable: readonly VaultChoice[];
}): string | null {
  const may = (id?: string) => !!id && args.creatable.some((v) => v.id === id);
  if (args.editingVault) return args.editingVault;
  if (may(args.copiedVault)) return args.copiedVault!;
  if (may(args.filterVault)) return args.filterVault!;
  if (args.primaryId) return args.primaryId;
  return args.creatable[0]?.id ?? null;
}

// ---- Wording

export type EditorMode = 'edit' | 'duplicate' | 'new';

const verbs: Record<EditorMode, string> = { edit: 'Edit ', duplicate: 'Duplicate ', new: 'New ' };

// The dialog's accessible name.
export function editorLabel(mode: EditorMode, typeLabel: string): string {
  return mode === 'edit' ? 'Edit item' : verbs[mode] + typeLabel;
}

// The heading: a template item names its template, any other its type in lower case.
export function editorHeading(mode: EditorMode, item: EditorItem, typeLabel: string): string {
  const name = item.template?.name ? item.template.name : typeLabel.toLowerCase();
  return verbs[mode] + name;
}

// Conflicting keys as shown: field keys without their "f." prefix.
export function conflictNames(conflicts: readonly string[]): string[] {
  return conflicts.map((k) => (k.startsWith('f.') ? k.slice(2) : k));
}

// ---- Templates

export const templateNameTakenText = 'You already have a template with this name.';

export function templateNameTaken(templates: readonly ItemTemplate[], name: string, exceptId: string | null): boolean {
  const wanted = name.trim().toLowerCase();
  return templates.some((t) => t.id !== exceptId && t.name.trim().toLowerCase() === wanted);
}

export function canSaveTemplate(templates: readonly ItemTemplate[], draft: ItemTemplate, exceptId: string | null): boolean {
  return (
    draft.name.trim() !== '' &&
    draft.fields.some((f) => f.label.trim() !== '') &&
    !templateNameTaken(templates, draft.name, exceptId)
  );
}

export function readTemplates(prefs: unknown): ItemTemplate[] {
  const list = prefs && typeof prefs === 'object' ? (prefs as { templates?: unknown }).templates : undefined;
  if (!Array.isArray(list)) return [];
  return list.filter((t): t is ItemTemplate => !!t && typeof t === 'object' && typeof (t as ItemTemplate).id === 'string');
}

export function fieldCountText(n: number): string {
  return `${n} ${n === 1 ? 'field' : 'fields'}`;
}

// A comparable form of a record: keys in order, absent members left out.
function canonical(value: unknown): string {
  const sorted = (v: unknown): unknown => {
    if (Array.isArray(v)) return v.map(sorted);
    if (v && typeof v === 'object') {
      const record = v as Record<string, unknown>;
      return Object.fromEntries(
        Object.keys(record)
          .sort()
          .filter((k) => record[k] !== undefined)
          .map((k) => [k, sorted(record[k])]),
      );
    }
    return v;
  };
  return JSON.stringify(sorted(value));
}

// Whether Save would store something other than what the editor opened with (so typing a value
// and deleting it again is no change).
export function hasUnsavedChanges(opened: EditorItem, openedTags: string, item: EditorItem, tags: string): boolean {
  return canonical(itemToSave(opened, openedTags)) !== canonical(itemToSave(item, tags));
}

export function templateChanged(opened: ItemTemplate, draft: ItemTemplate): boolean {
  return canonical(opened) !== canonical(draft);
}

export const discardItemText = 'Your changes to this item aren’t saved. Discard them and close the editor?';
export const discardTemplateText = 'Your changes to this template aren’t saved. Discard them and close the editor?';
