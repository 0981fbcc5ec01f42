// The item catalogue as the editor reads it (types with their fields, custom field kinds, glyphs),
// fetched from the core once per core connection.
import { useEffect, useState } from 'react';
import type { CoreClient } from '../../core/client';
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

export interface TypeDef {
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
  types: TypeDef[];
  kinds: KindDef[];
  glyphs: GlyphDef[];
  groups: string[];
}

const flags = ['secret', 'gen', 'otp', 'url', 'multi', 'expiry', 'mono'] as const;

function list(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter((v): v is Record<string, unknown> => !!v && typeof v === 'object') : [];
}

// The core's answer in the editor's shapes; anything malformed is left out.
export function readCatalogue(raw: Record<string, unknown>): Catalogue {
  const types = list(raw.types).map((t) => ({
    key: String(t.key ?? ''),
    label: String(t.label ?? t.key ?? ''),
    color: String(t.color ?? '#475569'),
    glyph: String(t.glyph ?? 'app'),
    fields: list(t.fields).map((f) => {
      const def = { k: String(f.k ?? ''), l: String(f.l ?? '') } as FieldDef;
      for (const flag of flags) def[flag] = f[flag] === true;
      return def;
    }),
  }));
  return {
    types: types.filter((t) => t.key),
    kinds: list(raw.customFieldKinds).map((k) => ({ key: String(k.key ?? ''), label: String(k.label ?? '') })),
    glyphs: list(raw.glyphs).map((g) => ({ name: String(g.name ?? ''), label: String(g.label ?? ''), group: String(g.group ?? '') })),
    groups: Array.isArray(raw.glyphGroups) ? raw.glyphGroups.map(String) : [],
  };
}

// An unknown type reads as a secure note, as everywhere else.
export function typeDef(catalogue: Catalogue, key: string): TypeDef {
  return (
    catalogue.types.find((t) => t.key === key) ??
    catalogue.types.find((t) => t.key === 'note') ?? { key: 'note', label: 'Secure note', color: '#475569', glyph: 'note', fields: [] }
  );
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

export function useCatalogue(core: CoreClient): Catalogue | null {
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
