// The sidebar's vault tree: nested vaults under their parents, foldable, six levels at most.
import { useState } from 'react';
import type { VaultNodeInfo } from '../coreCalls';
import { readStringList, uiKeys, writeList } from '../storage';

export const maxTreeDepth = 6; // levels shown; deeper vaults are reached through their parent's list

// The nodes to draw: everything under a folded vault, and anything deeper than six levels, is left out.
export function shownNodes(nodes: VaultNodeInfo[], folded: ReadonlySet<string>): VaultNodeInfo[] {
  const out: VaultNodeInfo[] = [];
  let skipBelow: number | null = null;
  for (const n of nodes) {
    if (skipBelow !== null && n.depth > skipBelow) continue;
    skipBelow = null;
    if (n.depth >= maxTreeDepth) continue;
    out.push(n);
    if (folded.has(n.id)) skipBelow = n.depth;
  }
  return out;
}

export function hasShownChildren(n: VaultNodeInfo): boolean {
  return n.hasChildren && n.depth < maxTreeDepth - 1;
}

interface VaultTreeProps {
  nodes: VaultNodeInfo[];
  isCurrent: (vaultId: string) => boolean;
  onOpen: (vaultId: string) => void;
}

export function VaultTree({ nodes, isCurrent, onOpen }: VaultTreeProps) {
  const [folded, setFolded] = useState(() => new Set(readStringList(uiKeys.vaultsCollapsed)));
  const toggle = (id: string) => {
    const next = new Set(folded);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    writeList(uiKeys.vaultsCollapsed, [...next]);
    setFolded(next);
  };
  const navButton = (n: VaultNodeInfo, style?: React.CSSProperties) => (
    <button
      type="button"
      className="nav"
      data-testid="vault-nav"
      aria-current={isCurrent(n.id) ? 'page' : undefined}
      style={style}
      onClick={() => onOpen(n.id)}
    >
      <span className="nav-label">
        {n.name}
        {n.kind === 'shared' && !/\bshared\b/i.test(n.name) && <small className="shared-mark"> · shared</small>}
      </span>
      <span className="count">{n.count}</span>
    </button>
  );
  return (
    <div className="vault-tree">
      {shownNodes(nodes, folded).map((n) => {
        if (!hasShownChildren(n)) {
          return <div key={n.id}>{navButton(n, n.depth > 0 ? { paddingLeft: 34 + 16 * n.depth } : undefined)}</div>;
        }
        const open = !folded.has(n.id);
        return (
          <div key={n.id} className="vault-parent" data-testid="vault-parent" style={{ paddingLeft: 16 * n.depth }}>
            <button
              type="button"
              className="tree-toggle"
              aria-expanded={open}
              aria-label={`${open ? 'Hide' : 'Show'} vaults in ${n.name}`}
              onClick={() => toggle(n.id)}
            >
              {open ? '▼' : '▶'}
            </button>
            {navButton(n)}
          </div>
        );
      })}
    </div>
  );
}
