// The item type catalogue (labels, colours, glyphs, field definitions), read from the core once.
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

export interface Catalogue {
  types: TypeInfo[];
  type: (key: string) => TypeInfo;
}

const fallback: TypeInfo = { key: 'note', label: 'Secure note', color: '#475569', glyph: 'note', fields: [] };

export function readCatalogue(raw: Record<string, unknown>): Catalogue {
  const list = Array.isArray(raw.types) ? raw.types : [];
  const types: TypeInfo[] = list
    .filter((t): t is Record<string, unknown> => !!t && typeof t === 'object' && typeof t.key === 'string')
    .map((t) => ({
      key: String(t.key),
      label: String(t.label ?? t.key),
      color: String(t.color ?? '#52677d'),
      glyph: String(t.glyph ?? 'app'),
      fields: Array.isArray(t.fields) ? (t.fields as FieldDef[]) : [],
    }));
  const byKey = new Map(types.map((t) => [t.key, t]));
  return { types, type: (key) => byKey.get(key) ?? byKey.get('note') ?? fallback };
}

let cached: Promise<Catalogue> | null = null;
let cachedFor: CoreClient | null = null;

function loadCatalogue(core: CoreClient): Promise<Catalogue> {
  if (!cached || cachedFor !== core) {
    cachedFor = core;
    cached = call(core, 'itemsCatalogue', {}).then(readCatalogue);
    cached.catch(() => {
      cached = null;
    });
  }
  return cached;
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
