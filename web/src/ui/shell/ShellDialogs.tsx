// The new-item chooser both shells open (the palette is the vault browser's QuickFind).
import { GlyphTile } from '../components/GlyphIcon';
import { ModalDialog } from '../components/ModalDialog';
import { useCatalogue } from '../data/catalogue';

export function NewItemDialog({ onClose, onChoose }: { onClose: () => void; onChoose?: (type: string) => void }) {
  const catalogue = useCatalogue();
  return (
    <ModalDialog onClose={onClose} wide label="New item">
      <h2>New item</h2>
      <div className="type-grid">
        {(catalogue?.types ?? []).map((t) => (
          <button
            key={t.key}
            type="button"
            className="type-choice"
            onClick={() => {
              onChoose?.(t.key);
              onClose();
            }}
          >
            <GlyphTile name={t.glyph} color={t.color} size={36} />
            <span>{t.label}</span>
          </button>
        ))}
      </div>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
      </div>
    </ModalDialog>
  );
}
