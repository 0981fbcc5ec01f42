// A core read that follows the client: asked again whenever the arguments change or the core
// announces a new change version. An answer that arrives after a newer question is dropped.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../AppContext';
import { call, type UiCommandName, type UiCommands } from '../coreCalls';

export interface CoreRead<T> {
  value: T | undefined;
  error: unknown;
}

export function useCoreRead<K extends UiCommandName>(name: K, args: UiCommands[K]['args'] | null): CoreRead<UiCommands[K]['result']> {
  const { core, state } = useApp();
  const key = args === null ? null : JSON.stringify(args);
  const [read, setRead] = useState<CoreRead<UiCommands[K]['result']>>({ value: undefined, error: undefined });
  const asked = useRef(0);
  useEffect(() => {
    if (key === null) return;
    const ticket = ++asked.current;
    call(core, name, JSON.parse(key)).then(
      (value) => ticket === asked.current && setRead({ value, error: undefined }),
      (error) => ticket === asked.current && setRead((r) => ({ value: r.value, error })),
    );
  }, [core, name, key, state.version]);
  return read;
}
