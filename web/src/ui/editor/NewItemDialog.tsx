// "What do you want to save?": a tile per item type and per template of the user's. Choosing one
// replaces the chooser with the editor; "New template" opens the template editor, whose "Save and
// use" goes straight on to the editor, and whose Cancel returns here.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { GlyphTile } from '../components/GlyphIcon';
import { ModalDialog } from '../components/ModalDialog';
import { ImportDialog } from '../importer/ImportDialog';
import type { ViewApi } from '../state/viewState';
import { useCatalogue } from '../data/catalogue';
import { ItemEditor, type EditorOpening } from './ItemEditor';
import { readTemplates } from './model';
import { TemplateEditor } from './TemplateEditor';

type Step = { k: 'choose' } | { k: 'template' } | { k: 'import' } | { k: 'editor'; opening: EditorOpening };

export function NewItemDialog({ api, onClose }: { api: ViewApi; onClose: () => void }) {
  const { state } = useApp();
  const catalogue = useCatalogue();
  const [step, setStep] = useState<Step>({ k: 'choose' });
  const templates = readTemplates(state.prefs);

  if (step.k === 'import') return <ImportDialog onClose={onClose} />;
  if (step.k === 'editor') return <ItemEditor api={api} opening={step.opening} onClose={onClose} />;
  if (step.k === 'template') {
    return (
      <TemplateEditor
        fromChooser
        onClose={() => setStep({ k: 'choose' })}
        onSaved={(t) => setStep({ k: 'editor', opening: { mode: 'template', templateId: t.id } })}
      />
    );
  }
  return (
    <ModalDialog onClose={onClose} wide label="New item">
      <h2>What do you want to save?</h2>
      <div className="type-grid">
        {(catalogue?.types ?? [])
          .filter((t) => t.key !== 'custom')
          .map((t) => (
            <button
              key={t.key}
              type="button"
              className="type-choice"
              onClick={() => setStep({ k: 'editor', opening: { mode: 'new', type: t.key } })}
            >
              <GlyphTile name={t.glyph} color={t.color} size={40} />
              <span>{t.label}</span>
            </button>
          ))}
      </div>
      <h3>Your templates</h3>
      <div className="type-grid">
        {templates.map((t) => (
          <button
            key={t.id}
            type="button"
            className="type-choice"
            onClick={() => setStep({ k: 'editor', opening: { mode: 'template', templateId: t.id } })}
          >
            <GlyphTile name={t.glyph || 'app'} color={t.color} size={40} />
            <span>{t.name}</span>
          </button>
        ))}
        <button type="button" className="type-choice new-template" onClick={() => setStep({ k: 'template' })}>
          <span className="plus-tile" aria-hidden="true">
            +
          </span>
          <span>New template</span>
        </button>
      </div>
      <p>
        <button type="button" className="link" onClick={() => setStep({ k: 'import' })}>
          ⤓ Migrate data into Zentrovale Vault
        </button>
      </p>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
      </div>
    </ModalDialog>
  );
}
