// The UI's copy of one collection the core tracks with versions (core/bridge/change_tracker):
// it asks for changes since the version it holds and applies only those.

import type { Delta } from './commands.gen';

export type { Delta };

export class DeltaCache<T> {
  version = 0;
  readonly entries = new Map<string, T>();

  apply(delta: Delta<T>): void {
    if (delta.full) this.entries.clear();
    for (const id of delta.removed) this.entries.delete(id);
    for (const { id, value } of delta.upserts) this.entries.set(id, value);
    this.version = delta.version;
  }
}
