// A core read that follows the client: asked again whenever the arguments change or the core
// announces a new change version. An answer that arrives after a newer question is dropped, and
// screens that ask the same question at the same version share one request.
import { useEffect, useRef, useState } from 'react';
import type { CoreClient } from '../../core/client';
import { useApp } from '../AppContext';
import { call, type UiCommandName, type UiCommands } from '../coreCalls';

export interface CoreRead<T> {
  value: T | undefined;
  error: unknown;
}

let sharedFor: { core: CoreClient; version: number } | null = null;
const shared = new Map<string, Promise<unknown>>();

function sharedRead(core: CoreClient, version: number, name: UiCommandName, key: string): Promise<unknown> {
  if (!sharedFor || sharedFor.core !== core || sharedFor.version !== version) {
    sharedFor = { core, version };
    shared.clear();
  }
  const id = `${name}|${key}`;
  let p = shared.get(id);
  if (!p) {
    p = call(core, name, JSON.parse(key));
    shared.set(id, p);
    p.catch(() => shared.delete(id));
  }
  return p;
}

export function useCoreRead<K extends UiCommandName>(name: K, args: UiCommands[K]['args'] | null): CoreRead<UiCommands[K]['result']> {
  const { core, state } = useApp();
  const key = args === null ? null : JSON.stringify(args);
  const [read, setRead] = useState<CoreRead<UiCommands[K]['result']>>({ value: undefined, error: undefined });
  const asked = useRef(0);
  useEffect(() => {
    if (key === null) return;
    const ticket = ++asked.current;
    sharedRead(core, state.version, name, key).then(
      (value) => ticket === asked.current && setRead({ value: value as UiCommands[K]['result'], error: undefined }),
      (error) => ticket === asked.current && setRead((r) => ({ value: r.value, error })),
    );
  }, [core, name, key, state.version]);
  return read;
}
