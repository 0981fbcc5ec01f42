// The item catalogue (types with their labels, colours, glyphs and field definitions, custom field
// kinds, the icon picker's glyphs), read from the core once per core connection.
import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';

export interface FieldDef {
  k: string;
  l: string;
  secret: boolean;
  gen: boolean;
  otp: boolean;
  url: boolean;
  multi: boolean;
  expiry: boolean;
  mono: boolean;
}

export interface TypeInfo {
  key: string;
  label: string;
  color: string;
  glyph: string;
  fields: FieldDef[];
}

export interface KindDef {
  key: string;
  label: string;
}

export interface GlyphDef {
  name: string;
  label: string;
  group: string;
}

export interface Catalogue {
  types: TypeInfo[];
  kinds: KindDef[];
  glyphs: GlyphDef[];
  groups: string[];
  // An unknown type reads as a secure note, as everywhere else.
  type: (key: string) => TypeInfo;
}

const fallback: TypeInfo = { key: 'note', label: 'Secure note', color: '#475569', glyph: 'note', fields: [] };
const flags = ['secret', 'gen', 'otp', 'url', 'multi', 'expiry', 'mono'] as const;

function list(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter((v): v is Record<string, unknown> => !!v && typeof v === 'object') : [];
}

// The core's answer in the UI's shapes; anything malformed is left out.
export function readCatalogue(raw: Record<string, unknown>): Catalogue {
  const types: TypeInfo[] = list(raw.types)
    .filter((t) => typeof t.key === 'string' && t.key)
    .map((t) => ({
      key: String(t.key),
      label: String(t.label ?? t.key),
      color: String(t.color ?? fallback.color),
      glyph: String(t.glyph ?? 'app'),
      fields: list(t.fields).map((f) => {
        const def = { k: String(f.k ?? ''), l: String(f.l ?? '') } as FieldDef;
        for (const flag of flags) def[flag] = f[flag] === true;
        return def;
      }),
    }));
  const byKey = new Map(types.map((t) => [t.key, t]));
  return {
    types,
    kinds: list(raw.customFieldKinds).map((k) => ({ key: String(k.key ?? ''), label: String(k.label ?? '') })),
    glyphs: list(raw.glyphs).map((g) => ({ name: String(g.name ?? ''), label: String(g.label ?? ''), group: String(g.group ?? '') })),
    groups: Array.isArray(raw.glyphGroups) ? raw.glyphGroups.map(String) : [],
    type: (key) => byKey.get(key) ?? byKey.get('note') ?? fallback,
  };
}

const loaded = new WeakMap<CoreClient, Promise<Catalogue>>();

export function loadCatalogue(core: CoreClient): Promise<Catalogue> {
  let p = loaded.get(core);
  if (!p) {
    p = call(core, 'itemsCatalogue', {}).then(readCatalogue);
    p.catch(() => loaded.delete(core));
    loaded.set(core, p);
  }
  return p;
}

export function useCatalogue(): Catalogue | null {
  const { core } = useApp();
  const [catalogue, setCatalogue] = useState<Catalogue | null>(null);
  useEffect(() => {
    let live = true;
    loadCatalogue(core).then(
      (c) => live && setCatalogue(c),
      (e) => console.warn('Could not read the item catalogue:', e),
    );
    return () => {
      live = false;
    };
  }, [core]);
  return catalogue;
}
