// Making and changing the user's own item templates (kept in the encrypted preferences).
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { useDiscardGuard } from '../components/DiscardChanges';
import { ModalDialog } from '../components/ModalDialog';
import { call } from '../coreCalls';
import { useCatalogue } from '../data/catalogue';
import { IconPicker } from './IconPicker';
import {
  canSaveTemplate,
  discardTemplateText,
  readTemplates,
  templateChanged,
  templateNameTaken,
  templateNameTakenText,
  type ItemTemplate,
} from './model';

interface TemplateEditorProps {
  template?: ItemTemplate; // a stored template; none for a new one
  fromChooser?: boolean; // a new template made from the new-item chooser ("Save and use")
  onClose: () => void;
  onSaved?: (template: ItemTemplate) => void;
}

const intro =
  "A template is your own kind of item, with the fields you choose. It's saved encrypted with your account and available on all your devices. Items made from it keep their fields even if you change or delete the template later.";

export function TemplateEditor({ template, fromChooser = false, onClose, onSaved }: TemplateEditorProps) {
  const { core, state } = useApp();
  const run = useRunAction();
  const catalogue = useCatalogue();
  const templates = readTemplates(state.prefs);
  const [opened] = useState<ItemTemplate>(
    () =>
      structuredClone(template) ?? { id: '', name: '', color: '#0F766E', glyph: 'app', fields: [{ label: '', type: 'text' }] },
  );
  const [draft, setDraft] = useState<ItemTemplate>(() => structuredClone(opened));
  const { dismiss, question } = useDiscardGuard(() => templateChanged(opened, draft), onClose, discardTemplateText);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [busy, setBusy] = useState(false);
  const exceptId = template?.id ?? null;
  const taken = draft.name.trim() !== '' && templateNameTaken(templates, draft.name, exceptId);
  const canSave = canSaveTemplate(templates, draft, exceptId) && !busy;

  const setFields = (change: (fields: ItemTemplate['fields']) => ItemTemplate['fields']) =>
    setDraft((d) => ({ ...d, fields: change(d.fields) }));
  const move = (i: number, by: number) =>
    setFields((fields) => {
      const next = [...fields];
      const [f] = next.splice(i, 1);
      next.splice(i + by, 0, f);
      return next;
    });

  const save = async () => {
    if (!canSave) return;
    setBusy(true);
    const saved = await run(() => call(core, 'saveTemplate', { template: { ...draft, ...(template ? {} : { id: undefined }) } }));
    setBusy(false);
    if (!saved) return;
    onClose();
    onSaved?.(saved as ItemTemplate);
  };

  const remove = async () => {
    if (!template) return;
    if (!confirmDelete) {
      setConfirmDelete(true);
      return;
    }
    setBusy(true);
    const done = await run(() => call(core, 'deleteTemplate', { templateId: template.id }).then(() => true));
    setBusy(false);
    if (done) onClose();
  };

  return (
    <ModalDialog onClose={dismiss} wide label="Item template">
      {question}
      <form
        className="editor"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h2>{template ? 'Edit template' : 'New template'}</h2>
        <p className="muted">{intro}</p>
        <div className="field">
          <label htmlFor="tpl-name">Template name</label>
          <input
            id="tpl-name"
            className="in"
            maxLength={60}
            autoFocus
            autoComplete="off"
            placeholder="For example: Gym membership, Alarm system, Vehicle"
            value={draft.name}
            aria-invalid={taken || undefined}
            aria-describedby={taken ? 'tpl-name-error' : undefined}
            onChange={(e) => setDraft((d) => ({ ...d, name: e.target.value }))}
          />
          {taken && (
            <p className="field-error" id="tpl-name-error">
              {templateNameTakenText}
            </p>
          )}
        </div>
        <div className="field">
          <span className="lbl">Icon</span>
          {catalogue && (
            <IconPicker
              glyphs={catalogue.glyphs}
              groups={catalogue.groups}
              value={{ glyph: draft.glyph || 'app', color: draft.color }}
              onChange={({ glyph, color }) => setDraft((d) => ({ ...d, glyph, color }))}
            />
          )}
        </div>
        <div className="field">
          <span className="lbl">Fields</span>
          {draft.fields.map((f, i) => (
            <div className="row-inputs" key={i}>
              <input
                className="in"
                maxLength={80}
                placeholder="Field name"
                aria-label={`Field ${i + 1} name`}
                autoComplete="off"
                value={f.label}
                onChange={(e) => setFields((fs) => fs.map((x, j) => (j === i ? { ...x, label: e.target.value } : x)))}
              />
              <select
                className="in"
                aria-label={`Field ${i + 1} type`}
                value={f.type}
                onChange={(e) => setFields((fs) => fs.map((x, j) => (j === i ? { ...x, type: e.target.value } : x)))}
              >
                {(catalogue?.kinds ?? []).map((k) => (
                  <option key={k.key} value={k.key}>
                    {k.label}
                  </option>
                ))}
              </select>
              <button type="button" className="btn sm" aria-label={`Move field ${i + 1} up`} disabled={i === 0} onClick={() => move(i, -1)}>
                ↑
              </button>
              <button
                type="button"
                className="btn sm"
                aria-label={`Move field ${i + 1} down`}
                disabled={i === draft.fields.length - 1}
                onClick={() => move(i, 1)}
              >
                ↓
              </button>
              <button
                type="button"
                className="btn sm"
                aria-label={`Remove field ${i + 1}`}
                onClick={() => setFields((fs) => fs.filter((_, j) => j !== i))}
              >
                Remove
              </button>
            </div>
          ))}
          <button type="button" className="btn sm ghost" onClick={() => setFields((fs) => [...fs, { label: '', type: 'text' }])}>
            + Add field
          </button>
          <p className="small muted">Every item also gets a title, notes, tags and attachments.</p>
        </div>
        <div className="modal-foot">
          {template && (
            <button type="button" className="btn danger" disabled={busy} onClick={() => void remove()}>
              {confirmDelete ? 'Delete template? Click to confirm' : 'Delete'}
            </button>
          )}
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={!canSave}>
            {fromChooser && !template ? 'Save and use' : 'Save'}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
