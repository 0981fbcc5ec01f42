// The dialogs both shells open: the new-item chooser (editor/) and the command palette.
import { useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';

export { NewItemDialog } from '../editor/NewItemDialog';

const paletteCommands = [
  { value: 'new', label: 'New item' },
  { value: 'items', label: 'All items' },
  { value: 'generator', label: 'Password generator' },
  { value: 'health', label: 'Security report' },
  { value: 'settings', label: 'Settings' },
  { value: 'lock', label: 'Lock' },
];

// The command palette; searching items joins it with the vault browser.
export function QuickFind({ onClose, onCommand }: { onClose: () => void; onCommand: (value: string) => void }) {
  const [q, setQ] = useState('');
  const shown = useMemo(() => paletteCommands.filter((c) => c.label.toLowerCase().includes(q.trim().toLowerCase())), [q]);
  return (
    <ModalDialog onClose={onClose} label="Quick find">
      <input
        className="in"
        type="search"
        placeholder="Search items and commands"
        aria-label="Search items and commands"
        value={q}
        onChange={(e) => setQ(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && shown[0]) {
            e.preventDefault();
            onClose();
            onCommand(shown[0].value);
          }
        }}
      />
      <ul className="palette" role="listbox" aria-label="Commands">
        {shown.map((c) => (
          <li key={c.value}>
            <button
              type="button"
              className="row"
              onClick={() => {
                onClose();
                onCommand(c.value);
              }}
            >
              {c.label}
            </button>
          </li>
        ))}
      </ul>
    </ModalDialog>
  );
}
