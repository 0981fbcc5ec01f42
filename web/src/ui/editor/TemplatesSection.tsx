// Settings › Item templates: the user's own templates, each opening the template editor.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { fieldCountText, readTemplates, type ItemTemplate } from './model';
import { TemplateEditor } from './TemplateEditor';

export function TemplatesSection() {
  const { state } = useApp();
  const templates = readTemplates(state.prefs);
  const [editing, setEditing] = useState<{ template?: ItemTemplate } | null>(null);
  return (
    <section className="settings-section" aria-labelledby="templates-heading">
      <h2 id="templates-heading">Item templates</h2>
      <div className="card padded">
        <p>Make your own kinds of items with the fields you need. They appear under “Your templates” when you add an item.</p>
        {templates.length > 0 && (
          <ul className="template-rows">
            {templates.map((t) => (
              <li key={t.id} className="template-row">
                <span className="template-square" style={{ background: t.color }} aria-hidden="true">
                  {(t.name.trim()[0] ?? '?').toUpperCase()}
                </span>
                <span className="template-name">
                  <strong>{t.name}</strong>
                  <span className="muted small">{fieldCountText(t.fields.length)}</span>
                </span>
                <button type="button" className="btn sm" aria-label={`Edit ${t.name}`} onClick={() => setEditing({ template: t })}>
                  Edit
                </button>
              </li>
            ))}
          </ul>
        )}
        <button type="button" className="btn sm" onClick={() => setEditing({})}>
          New template
        </button>
      </div>
      {editing && <TemplateEditor template={editing.template} onClose={() => setEditing(null)} />}
    </section>
  );
}
