// The item editor: one dialog that creates, edits and duplicates items on a private working copy.
// Attachments are uploaded (and removed) through the core while it is open. Save validates, then
// hands the rest (password history, the save, the merge when another device saved meanwhile) to
// the core's `saveEditedItem`.
import { Fragment, useEffect, useRef, useState, type FormEvent } from 'react';
import type { ItemEntry } from '../../core/commands.gen';
import { toCoreError } from '../../core/errors';
import { useApp } from '../AppContext';
import { errorText } from '../actions';
import { GlyphTile } from '../components/GlyphIcon';
import { useDiscardGuard } from '../components/DiscardChanges';
import { ModalDialog } from '../components/ModalDialog';
import { Spinner } from '../components/bits';
import { call } from '../coreCalls';
import { useCatalogue, type FieldDef } from '../data/catalogue';
import { bytesToBase64, readBytes } from '../item/attachments';
import { formatSize } from '../item/fieldRows';
import type { ViewApi } from '../state/viewState';
import { useToast } from '../toast';
import { CustomFieldInput } from './CustomFieldInput';
import { IconPicker } from './IconPicker';
import {
  conflictNames,
  convertCustomField,
  editorHeading,
  editorLabel,
  initialVault,
  itemToSave,
  maxAttachmentBytes,
  newCustomField,
  tagsText,
  tooLargeMessage,
  validateItem,
  type EditorItem,
  type EditorMode,
  type Errors,
  type FileRef,
  type VaultChoice,
  discardItemText,
  hasUnsavedChanges,
} from './model';
import { SecretInput } from './SecretInput';

// How the editor is opened; exactly one applies.
export type EditorOpening =
  | { mode: 'edit'; entry: ItemEntry } // the item view's Edit, the weak-password bar's "Change it"
  | { mode: 'duplicate'; entry: ItemEntry } // the item view's Duplicate
  | { mode: 'new'; type?: string; fields?: Record<string, string> } // chooser; generator's "Save as new login"
  | { mode: 'template'; templateId: string }; // a template chosen in the new-item chooser

interface ItemEditorProps {
  api: ViewApi;
  opening: EditorOpening;
  onClose: () => void;
}

function asItem(value: unknown): EditorItem {
  const item = structuredClone(value) as EditorItem;
  item.fields ??= {};
  item.urls ??= [];
  item.custom ??= [];
  item.tags ??= [];
  item.files ??= [];
  item.notes ??= '';
  item.title ??= '';
  return item;
}

const notesHint = 'Supports **bold**, *italic*, `code`, # headings, - lists and [links](https://example.com)';

export function ItemEditor({ api, opening, onClose }: ItemEditorProps) {
  const { core, state } = useApp();
  const toast = useToast();
  const catalogue = useCatalogue();
  const mode: EditorMode = opening.mode === 'template' ? 'new' : opening.mode;

  const [item, setItem] = useState<EditorItem | null>(null);
  const [sshKeyKind, setSshKeyKind] = useState<'ed25519' | 'rsa-4096'>('ed25519');
  const [generatingKey, setGeneratingKey] = useState(false);
  const [sshKeyLocked, setSshKeyLocked] = useState(false);
  const [sshKeyNote, setSshKeyNote] = useState('');
  const [sshPassphrase, setSshPassphrase] = useState('');
  const [vaultId, setVaultId] = useState<string | null>(null);
  const [creatable, setCreatable] = useState<VaultChoice[]>([]);
  const [base, setBase] = useState<ItemEntry | null>(opening.mode === 'edit' ? opening.entry : null);
  const [tags, setTags] = useState('');
  const [errors, setErrors] = useState<Errors>({});
  const [conflicts, setConflicts] = useState<string[]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [saving, setSaving] = useState(false);
  // Ids, not state: the cancel path must see every upload, even one that finished a moment ago.
  const added = useRef<string[]>([]);
  const removed = useRef<string[]>([]);
  const closed = useRef(false);
  const warning = useRef<HTMLDivElement>(null);
  // What the editor opened with, to tell a dismissal with typed changes from one without.
  const opened = useRef<{ item: EditorItem; tags: string } | null>(null);

  // The working copy and the vault, once per opening.
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const choices = await call(core, 'creatableVaults', {});
        let working: EditorItem;
        if (opening.mode === 'edit') working = asItem(opening.entry.item);
        else if (opening.mode === 'duplicate') working = asItem(await call(core, 'duplicateItem', { item: opening.entry.item }));
        else if (opening.mode === 'template')
          working = asItem(await call(core, 'itemFromTemplate', { templateId: opening.templateId }));
        else {
          working = asItem(await call(core, 'blankItem', { type: opening.type ?? 'login', editedBy: state.accountId }));
          working.fields = { ...(opening.fields ?? {}) };
        }
        const filter = api.view.filter;
        const chosen = initialVault({
          editingVault: opening.mode === 'edit' ? opening.entry.vaultId : undefined,
          copiedVault: opening.mode === 'duplicate' ? opening.entry.vaultId : undefined,
          filterVault: filter.k === 'vault' ? filter.v : undefined,
          primaryId: choices.primaryId,
          creatable: choices.vaults,
        });
        if (!live) return;
        setCreatable(choices.vaults);
        setVaultId(chosen);
        setItem(working);
        setTags(tagsText(working.tags));
        opened.current = { item: working, tags: tagsText(working.tags) };
        if (opening.mode === 'duplicate' && chosen) void copyFiles(opening.entry, working.id, chosen);
      } catch (e) {
        if (!live) return;
        toast(errorText(e), true);
        onClose();
      }
    })();
    return () => {
      live = false;
    };
    // The opening is fixed for the dialog's life.
  }, []);

  // Save sits at the bottom of a long form: bring the conflict warning at the top into view.
  useEffect(() => {
    if (conflicts.length > 0) warning.current?.scrollIntoView?.({ block: 'nearest' });
  }, [conflicts]);

  // A duplicate gets its own encrypted copies of the source's files before Save is offered.
  async function copyFiles(source: ItemEntry, itemId: string, target: string) {
    const files = (Array.isArray(source.item.files) ? source.item.files : []) as FileRef[];
    if (files.length === 0) return;
    setUploading(true);
    try {
      for (const file of files) {
        const copy = (await call(core, 'copyAttachment', { vaultId: target, itemId, file })) as FileRef;
        added.current.push(copy.id);
        if (closed.current) {
          await dropUploads();
          return;
        }
        setItem((it) => (it ? { ...it, files: [...it.files, copy] } : it));
        // The copies come with the duplicate; they are not the person's changes.
        if (opened.current) opened.current = { ...opened.current, item: { ...opened.current.item, files: [...opened.current.item.files, copy] } };
      }
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      setUploading(false);
    }
  }

  async function dropUploads() {
    const ids = added.current.splice(0);
    for (const id of ids) await call(core, 'deleteAttachment', { fileId: id }).catch(() => {});
  }

  const cancel = () => {
    closed.current = true;
    void dropUploads();
    onClose();
  };
  const { dismiss, question } = useDiscardGuard(
    () => !!item && !!opened.current && hasUnsavedChanges(opened.current.item, opened.current.tags, item, tags),
    cancel,
    discardItemText,
  );

  const update = (change: (it: EditorItem) => EditorItem) => setItem((it) => (it ? change(it) : it));
  // A message stays until its input is changed (or the next Save checks again).
  const settle = (key: string) =>
    setErrors((e) => {
      if (!(key in e)) return e;
      const { [key]: _fixed, ...rest } = e;
      return rest;
    });
  const setField = (k: string, v: string) => {
    settle(k);
    update((it) => ({ ...it, fields: { ...it.fields, [k]: v } }));
    if (k === 'privateKey' && item?.type === 'ssh') fillSshKeyDetails(v);
  };
  // An SSH key's public line, fingerprint and type follow its private key (the web vault has no
  // reader for them and leaves the fields as they are).
  // A key protected by a passphrase is opened once, here, and stored without it.
  const fillSshKeyDetails = (privateKey: string, passphrase?: string) => {
    void call(core, 'sshKeyDetails', passphrase ? { privateKey, passphrase } : { privateKey })
      .then((details) => {
        setSshKeyLocked(details.code === 'sshKeyEncrypted' || details.code === 'sshKeyWrongPassphrase');
        setSshKeyNote(details.ok ? '' : (details.error ?? ''));
        if (!details.ok) return;
        update((it) =>
          it.fields.privateKey === privateKey
            ? {
                ...it,
                fields: {
                  ...it.fields,
                  privateKey: details.privateKey ?? privateKey,
                  keyType: details.keyType ?? '',
                  publicKey: details.publicKey ?? '',
                  fingerprint: details.fingerprint ?? '',
                },
              }
            : it,
        );
      })
      .catch(() => undefined);
  };
  const setCustom = (i: number, change: (f: EditorItem['custom'][number]) => EditorItem['custom'][number]) => {
    settle(`cf${i}`);
    update((it) => ({ ...it, custom: it.custom.map((f, j) => (j === i ? change(f) : f)) }));
  };

  async function addFiles(list: FileList | null) {
    if (!list || !item || !vaultId) return;
    const files = Array.from(list);
    setUploading(true);
    try {
      for (const file of files) {
        if (file.size > maxAttachmentBytes) {
          toast(tooLargeMessage(file.name), true);
          continue;
        }
        const bytes = await readBytes(file);
        const entry = (await call(core, 'uploadAttachment', {
          vaultId,
          itemId: item.id,
          name: file.name,
          type: file.type,
          base64: bytesToBase64(bytes),
        })) as FileRef;
        added.current.push(entry.id);
        if (closed.current) {
          await dropUploads();
          return;
        }
        update((it) => ({ ...it, files: [...it.files, entry] }));
      }
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      setUploading(false);
    }
  }

  function removeFile(file: FileRef) {
    update((it) => ({ ...it, files: it.files.filter((f) => f.id !== file.id) }));
    if (added.current.includes(file.id)) {
      added.current = added.current.filter((id) => id !== file.id);
      void call(core, 'deleteAttachment', { fileId: file.id }).catch(() => {});
    } else {
      removed.current.push(file.id);
    }
  }

  function finish(saved: ItemEntry, text: string) {
    const isNew = mode !== 'edit';
    closed.current = true;
    toast(text);
    api.set(isNew ? { page: 'items', sel: saved.id, filter: { k: 'all' } } : { page: 'items', sel: saved.id });
    onClose();
  }

  async function save(e?: FormEvent) {
    e?.preventDefault();
    if (!item || !catalogue || saving) return;
    const fieldDefs = catalogue.type(item.type).fields;
    const found = await validateItem(item, fieldDefs, async (stored) => (await call(core, 'isValidOtp', { stored })) === true);
    setErrors(found);
    const first = Object.keys(found)[0];
    if (first) {
      document.getElementById(`ed-${first}`)?.focus();
      return;
    }
    if (!vaultId) {
      toast('You don’t have a vault you can add items to.', true);
      return;
    }
    const built = itemToSave(item, tags);
    setSaving(true);
    try {
      const result = await call(core, 'saveEditedItem', {
        vaultId,
        item: built,
        base: base ?? null,
        addedFiles: added.current,
        removedFiles: removed.current,
      });
      if (result.outcome === 'conflicts' && result.merged && result.current) {
        const merged = asItem(result.merged);
        setItem(merged);
        setTags(tagsText(merged.tags));
        setBase(result.current);
        setConflicts(conflictNames(result.conflicts ?? []));
        return;
      }
      added.current = [];
      removed.current = [];
      const saved = result.entry as ItemEntry;
      if (result.outcome === 'merged') finish(saved, 'Saved. Merged with changes from another device.');
      else finish(saved, mode === 'edit' ? 'Saved' : 'Item added');
    } catch (failure) {
      const text = toCoreError(failure).message;
      toast(text && text !== 'Something went wrong.' ? text : 'Couldn’t save.', true);
    } finally {
      setSaving(false);
    }
  }

  const type = catalogue && item ? catalogue.type(item.type) : null;
  const typeLabel = item?.template?.name ? item.template.name : (type?.label ?? '');
  const label = item && type ? editorLabel(mode, typeLabel) : 'Item';

  if (!item || !type || !catalogue) {
    return (
      <ModalDialog onClose={cancel} wide label={label}>
        <Spinner />
      </ModalDialog>
    );
  }

  const iconValue = item.icon ?? { glyph: item.template?.glyph || type.glyph || 'app', color: item.template?.color || type.color };
  const showVault = mode !== 'edit' && creatable.length >= 2;
  const fileLocked = item.files.length > 0;
  const templateFields = item.custom.map((f, i) => ({ f, i })).filter(({ f }) => f.tpl);
  const ownFields = item.custom.map((f, i) => ({ f, i })).filter(({ f }) => !f.tpl);
  const err = (key: string) =>
    errors[key] ? (
      <p className="field-error" id={`ed-${key}-error`}>
        {errors[key]}
      </p>
    ) : null;
  const errProps = (key: string) =>
    errors[key] ? { 'aria-invalid': true as const, 'aria-describedby': `ed-${key}-error` } : {};

  const builtIn = (f: FieldDef) => {
    const id = `ed-${f.k}`;
    const value = item.fields[f.k] ?? '';
    const onChange = (v: string) => setField(f.k, v);
    if (f.multi) {
      return (
        <textarea
          id={id}
          className={f.mono || f.secret ? 'in mono' : 'in'}
          rows={f.k === 'privateKey' || f.k === 'publicKey' ? 5 : 3}
          spellCheck={false}
          autoComplete="off"
          value={value}
          onChange={(e) => onChange(e.target.value)}
          {...errProps(f.k)}
        />
      );
    }
    if (f.secret && !f.otp) {
      return (
        <SecretInput
          id={id}
          value={value}
          onChange={onChange}
          canGenerate={f.gen}
          invalid={!!errors[f.k]}
          describedBy={errors[f.k] ? `${id}-error` : undefined}
        />
      );
    }
    return (
      <input
        id={id}
        className={f.mono || f.otp ? 'in mono' : 'in'}
        type={f.url ? 'url' : 'text'}
        placeholder={f.url ? 'https://' : f.otp ? 'Secret key or otpauth:// link' : f.expiry ? 'MM/YYYY' : undefined}
        spellCheck={false}
        autoComplete="off"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        {...errProps(f.k)}
      />
    );
  };

  return (
    <ModalDialog onClose={dismiss} wide label={label}>
      {question}
      <form className="editor" noValidate onSubmit={(e) => void save(e)}>
        <div className="editor-head">
          <button
            type="button"
            className="icon-change"
            title="Change icon"
            aria-expanded={pickerOpen}
            onClick={() => setPickerOpen((o) => !o)}
          >
            <GlyphTile name={iconValue.glyph} color={iconValue.color} size={56} />
            <span className="small">Change</span>
          </button>
          <h2>{editorHeading(mode, item, typeLabel)}</h2>
        </div>
        {pickerOpen && (
          <IconPicker
            glyphs={catalogue.glyphs}
            groups={catalogue.groups}
            value={iconValue}
            onChange={(icon) => update((it) => ({ ...it, icon }))}
            {...(item.icon
              ? {
                  onReset: () =>
                    update((it) => {
                      const { icon: _dropped, ...rest } = it;
                      return rest as EditorItem;
                    }),
                  resetLabel: 'Use website logo or initial',
                }
              : {})}
          />
        )}
        {conflicts.length > 0 && (
          <div ref={warning} className="notice warn" role="alert">
            Someone changed this item on another device while you were editing. Your values are kept for:{' '}
            {conflicts.map((k, i) => (
              <Fragment key={k}>
                {i > 0 && ', '}
                <strong>{k}</strong>
              </Fragment>
            ))}
            . Everything else now includes their changes. Review and save again.
          </div>
        )}

        <div className="field">
          <label htmlFor="ed-title">Title</label>
          <input
            id="ed-title"
            className="in"
            autoFocus
            spellCheck={false}
            autoComplete="off"
            value={item.title}
            onChange={(e) => {
              settle('title');
              update((it) => ({ ...it, title: e.target.value }));
            }}
            {...errProps('title')}
          />
          {err('title')}
        </div>

        {showVault && (
          <div className="field">
            <label htmlFor="ed-vault">Vault</label>
            <select
              id="ed-vault"
              className="in"
              value={vaultId ?? ''}
              disabled={uploading || fileLocked}
              title={fileLocked ? 'Remove the attachments to choose another vault' : undefined}
              onChange={(e) => setVaultId(e.target.value)}
            >
              {creatable.map((v) => (
                <option key={v.id} value={v.id}>
                  {v.name}
                </option>
              ))}
            </select>
          </div>
        )}

        {type.fields.map((f) => (
          <div className="field" key={f.k}>
            <label htmlFor={`ed-${f.k}`}>{f.l}</label>
            {builtIn(f)}
            {err(f.k)}
          </div>
        ))}

        {templateFields.map(({ f, i }) => (
          <div className="field" key={`tpl-${i}`}>
            <label htmlFor={`ed-cf${i}`}>{f.label || 'Field'}</label>
            <CustomFieldInput
              id={`ed-cf${i}`}
              kind={f.type}
              value={f.value}
              onChange={(v) => setCustom(i, (c) => ({ ...c, value: v }))}
              invalid={!!errors[`cf${i}`]}
              describedBy={errors[`cf${i}`] ? `ed-cf${i}-error` : undefined}
            />
            {err(`cf${i}`)}
          </div>
        ))}

        {item.type === 'login' && (
          <div className="field">
            <span className="lbl">More websites</span>
            {item.urls.map((u, i) => (
              <div className="row-inputs" key={i}>
                <input
                  className="in"
                  type="url"
                  placeholder="https://"
                  aria-label={`Website ${i + 2}`}
                  spellCheck={false}
                  autoComplete="off"
                  value={u}
                  onChange={(e) => update((it) => ({ ...it, urls: it.urls.map((x, j) => (j === i ? e.target.value : x)) }))}
                />
                <button
                  type="button"
                  className="btn sm"
                  onClick={() => update((it) => ({ ...it, urls: it.urls.filter((_, j) => j !== i) }))}
                >
                  Remove
                </button>
              </div>
            ))}
            <button type="button" className="btn sm ghost" onClick={() => update((it) => ({ ...it, urls: [...it.urls, ''] }))}>
              + Add website
            </button>
          </div>
        )}

        <div className="field">
          <span className="lbl">Custom fields</span>
          {ownFields.map(({ f, i }, row) => {
            const n = row + 1;
            return (
              <div className="custom-row" key={`cf-${i}`}>
                <div className="row-inputs">
                  <input
                    className="in"
                    placeholder="Label"
                    aria-label={`Field ${n} label`}
                    autoComplete="off"
                    value={f.label}
                    onChange={(e) => setCustom(i, (c) => ({ ...c, label: e.target.value }))}
                  />
                  <select
                    className="in"
                    aria-label={`Field ${n} type`}
                    value={f.type}
                    onChange={(e) => setCustom(i, (c) => convertCustomField(c, e.target.value))}
                  >
                    {catalogue.kinds.map((k) => (
                      <option key={k.key} value={k.key}>
                        {k.label}
                      </option>
                    ))}
                  </select>
                  <button
                    type="button"
                    className="btn sm"
                    aria-label={`Remove field ${n}`}
                    onClick={() => update((it) => ({ ...it, custom: it.custom.filter((_, j) => j !== i) }))}
                  >
                    Remove
                  </button>
                </div>
                <CustomFieldInput
                  id={`ed-cf${i}`}
                  kind={f.type}
                  value={f.value}
                  label={`Field ${n} value`}
                  onChange={(v) => setCustom(i, (c) => ({ ...c, value: v }))}
                  invalid={!!errors[`cf${i}`]}
                  describedBy={errors[`cf${i}`] ? `ed-cf${i}-error` : undefined}
                />
                {err(`cf${i}`)}
              </div>
            );
          })}
          <button
            type="button"
            className="btn sm ghost"
            onClick={() => update((it) => ({ ...it, custom: [...it.custom, newCustomField()] }))}
          >
            + Add field
          </button>
        </div>

        <div className="field">
          <label htmlFor="ed-notes">Notes</label>
          <textarea
            id="ed-notes"
            className="in"
            rows={4}
            value={item.notes}
            onChange={(e) => update((it) => ({ ...it, notes: e.target.value }))}
          />
          <p className="small muted mono-hint">{notesHint}</p>
        </div>

        {item.type === 'login' && (
          <label className="check">
            <input
              type="checkbox"
              checked={item.exactHost === true}
              onChange={(e) =>
                update((it) => {
                  const { exactHost: _dropped, ...rest } = it;
                  return (e.target.checked ? { ...rest, exactHost: true } : rest) as EditorItem;
                })
              }
            />
            Browser extension: only fill on this exact website address, not other subdomains of the same site
          </label>
        )}

        {item.type === 'ssh' && sshKeyNote && <p className="small muted" data-testid="ssh-key-note">{sshKeyNote}</p>}
        {item.type === 'ssh' && sshKeyLocked && (
          <div className="field">
            <label className="lbl" htmlFor="ed-ssh-passphrase">
              Key passphrase
            </label>
            <div className="row">
              <input
                id="ed-ssh-passphrase"
                className="in"
                type="password"
                autoComplete="off"
                value={sshPassphrase}
                onChange={(e) => setSshPassphrase(e.target.value)}
              />
              <button
                type="button"
                className="btn"
                disabled={!sshPassphrase}
                onClick={() => {
                  fillSshKeyDetails(item.fields.privateKey ?? '', sshPassphrase);
                  setSshPassphrase('');
                }}
              >
                Open key
              </button>
            </div>
          </div>
        )}
        {item.type === 'ssh' && (
          <div className="field">
            <span className="lbl">New key</span>
            <div className="row">
              <select
                className="in"
                aria-label="Key type to generate"
                value={sshKeyKind}
                onChange={(e) => setSshKeyKind(e.target.value as 'ed25519' | 'rsa-4096')}
              >
                <option value="ed25519">Ed25519</option>
                <option value="rsa-4096">RSA 4096</option>
              </select>
              <button
                type="button"
                className="btn"
                disabled={generatingKey}
                onClick={() => {
                  setGeneratingKey(true);
                  void call(core, 'generateSshKey', { keyType: sshKeyKind, comment: item.title })
                    .then((made) => {
                      settle('privateKey');
                      setSshKeyNote('');
                      setSshKeyLocked(false);
                      update((it) => ({
                        ...it,
                        fields: {
                          ...it.fields,
                          privateKey: made.privateKey,
                          keyType: made.keyType,
                          publicKey: made.publicKey,
                          fingerprint: made.fingerprint,
                        },
                      }));
                    })
                    .catch(() => undefined)
                    .finally(() => setGeneratingKey(false));
                }}
              >
                {generatingKey ? 'Generating…' : 'Generate key'}
              </button>
            </div>
          </div>
        )}
        {item.type === 'ssh' && (
          <label className="check">
            <input
              type="checkbox"
              data-testid="ssh-agent-offer"
              checked={typeof item.sshAgent === 'number' && item.sshAgent > 0}
              onChange={(e) =>
                update((it) => {
                  const { sshAgent: _dropped, ...rest } = it;
                  return (e.target.checked ? { ...rest, sshAgent: 1 } : rest) as EditorItem;
                })
              }
            />
            SSH agent: offer this key to programs such as ssh and git (each use is asked first)
          </label>
        )}

        <div className="field">
          <span className="lbl">Attachments</span>
          {item.files.length > 0 && (
            <ul className="attachments">
              {item.files.map((f) => (
                <li key={f.id}>
                  <span className="name">{f.name}</span>
                  <span className="muted small">{formatSize(f.size)}</span>
                  <button type="button" className="btn sm" aria-label={`Remove ${f.name}`} onClick={() => removeFile(f)}>
                    Remove
                  </button>
                </li>
              ))}
            </ul>
          )}
          <label className={uploading ? 'btn sm file-pick busy' : 'btn sm file-pick'}>
            {uploading ? 'Encrypting and uploading…' : '+ Add file'}
            <input
              type="file"
              multiple
              className="file-input"
              disabled={uploading || !vaultId}
              onChange={(e) => {
                const files = e.target.files;
                void addFiles(files).then(() => {
                  e.target.value = '';
                });
              }}
            />
          </label>
          <p className="small muted">Up to 10 MB each. Files are encrypted on this device before they’re uploaded.</p>
        </div>

        <div className="field">
          <label htmlFor="ed-tags">Tags</label>
          <input
            id="ed-tags"
            className="in"
            placeholder="work, finance"
            autoComplete="off"
            value={tags}
            onChange={(e) => setTags(e.target.value)}
          />
        </div>

        <div className="modal-foot">
          <button type="button" className="btn" onClick={cancel}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={saving || uploading}>
            {saving ? 'Saving…' : 'Save'}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
