// The editable settings of a vault (name, description, travel flag, parent), filled in from the
// vault once it is known: a dialog opened for a vault made a moment ago may open before the vault
// list holds it.
import { useEffect, useRef, useState } from 'react';
import type { VaultInfo } from '../../core/commands.gen';

export function useVaultFields(vault: VaultInfo | undefined) {
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [travelSafe, setTravelSafe] = useState(false);
  const [parentId, setParentId] = useState<string | null>(null);
  const seeded = useRef<string | null>(null);
  useEffect(() => {
    if (!vault || seeded.current === vault.id) return;
    seeded.current = vault.id;
    setName(vault.name);
    setDescription(vault.description);
    setTravelSafe(vault.travelSafe);
    setParentId(vault.parentId);
  }, [vault]);
  return { name, setName, description, setDescription, travelSafe, setTravelSafe, parentId, setParentId, ready: seeded.current !== null };
}
