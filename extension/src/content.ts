// The content script, in every frame of http(s) pages: finds sign-in fields, shows a small menu
// under a focused one with the matching logins (or why there are none), fills only on a real
// click in that menu, and after a form with a password is sent, offers to save or update it.
// What the menu lists comes from the background, for this frame's own address.
import type { Answer, FillAnswer, LoginChoice, MatchesAnswer, Request, SaveOffer } from './protocol';

type FieldKind = 'username' | 'password' | 'new-password' | 'otp';

function ask<T extends Answer>(request: Request): Promise<T> {
  return (chrome.runtime.sendMessage(request) as Promise<T>).catch(
    () => ({ ok: false, code: 'no_app', error: 'Reload the page to fill from Zentrovale Vault.' }) as T,
  );
}

function kindOf(el: EventTarget | null): FieldKind | null {
  if (!(el instanceof HTMLInputElement) || el.disabled || el.readOnly) return null;
  const type = el.type.toLowerCase();
  const autocomplete = (el.getAttribute('autocomplete') ?? '').toLowerCase();
  const hint = [el.name, el.id, el.getAttribute('aria-label') ?? '', el.placeholder].join(' ').toLowerCase();
  const textual = ['text', 'email', 'tel', 'number', 'search', ''].includes(type);
  if (autocomplete.includes('one-time-code')) return 'otp';
  if (type === 'password')
    return autocomplete.includes('new-password') || /\b(new|confirm|repeat)/.test(hint) ? 'new-password' : 'password';
  if (textual && /\b(otp|totp|2fa|mfa|one.?time|verification.?code|security.?code)/.test(hint)) return 'otp';
  if (textual && (autocomplete.includes('username') || autocomplete.includes('email') || type === 'email' || /user|login|e-?mail|account/.test(hint)))
    return 'username';
  return null;
}

function fieldsNear(field: HTMLInputElement): HTMLInputElement[] {
  const root: ParentNode = field.form ?? field.ownerDocument;
  return Array.from(root.querySelectorAll('input')).filter((i) => i.type !== 'hidden' && !i.disabled);
}

// The page's own scripts (and frameworks that keep their own copy of the value) see a person's
// typing: the value set through the element's setter, then input and change.
function type(field: HTMLInputElement, value: string) {
  field.focus();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
  if (setter) setter.call(field, value);
  else field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.dispatchEvent(new Event('change', { bubbles: true }));
}

function fillLogin(field: HTMLInputElement, kind: FieldKind, values: FillAnswer) {
  if (kind === 'otp') {
    if (values.otp) type(field, values.otp);
    return;
  }
  const near = fieldsNear(field);
  const passwords = near.filter((i) => kindOf(i) === 'password');
  const firstPassword = passwords[0];
  const username = near.find(
    (i) => kindOf(i) === 'username' && (!firstPassword || i.compareDocumentPosition(firstPassword) & Node.DOCUMENT_POSITION_FOLLOWING),
  );
  if (username && values.username !== undefined) type(username, values.username);
  for (const p of passwords) if (values.password !== undefined) type(p, values.password);
  field.focus();
}

// ---- The menu under a field, in a shadow root of its own so the page's styles leave it alone.

let menuHost: HTMLElement | null = null;
let menuField: HTMLInputElement | null = null;

const menuStyle = `
  :host { all: initial; position: absolute; z-index: 2147483647; }
  .menu { font: 13px/1.35 system-ui, sans-serif; background: #fff; color: #1b1f2a; border: 1px solid #c9cedb;
          border-radius: 8px; box-shadow: 0 6px 20px rgba(0,0,0,.18); min-width: 240px; max-width: 360px; padding: 4px; }
  button { all: unset; display: block; box-sizing: border-box; width: 100%; padding: 6px 10px; border-radius: 6px; cursor: pointer; }
  button:hover, button:focus-visible { background: #eef1f8; }
  .title { font-weight: 600; display: block; }
  .sub { color: #5b6375; display: block; }
  .note { padding: 8px 10px; color: #3b4152; }
  .brand { font-size: 11px; color: #5b6375; padding: 4px 10px 2px; }
`;

// Our own element with a shadow root holding `css` and one box (role `role`) to fill.
function ourBox(tag: string, css: string, role: string): { host: HTMLElement; box: HTMLDivElement } {
  const host = document.createElement(tag);
  const shadow = host.attachShadow({ mode: 'open' });
  const style = document.createElement('style');
  style.textContent = css;
  const box = document.createElement('div');
  box.className = 'menu';
  box.setAttribute('role', role);
  box.setAttribute('aria-label', 'Zentrovale Vault');
  shadow.append(style, box);
  return { host, box };
}

interface Entry {
  title: string;
  sub?: string;
  run?: () => void;
}

function hideMenu() {
  menuHost?.remove();
  menuHost = null;
  menuField = null;
}

function showMenu(field: HTMLInputElement, entries: Entry[]) {
  hideMenu();
  if (entries.length === 0) return;
  const { host, box: menu } = ourBox('zentrovale-fill-menu', menuStyle, 'menu');
  // A menu with only a note never stands in the way of the page's own controls.
  if (!entries.some((e) => e.run)) host.style.pointerEvents = 'none';
  const brand = document.createElement('div');
  brand.className = 'brand';
  brand.textContent = 'Zentrovale Vault';
  menu.append(brand);
  for (const entry of entries) {
    const row = document.createElement(entry.run ? 'button' : 'div');
    row.className = entry.run ? '' : 'note';
    if (entry.run) row.setAttribute('role', 'menuitem');
    const title = document.createElement('span');
    title.className = 'title';
    title.textContent = entry.title;
    row.append(title);
    if (entry.sub) {
      const sub = document.createElement('span');
      sub.className = 'sub';
      sub.textContent = entry.sub;
      row.append(sub);
    }
    if (entry.run) {
      const run = entry.run;
      row.addEventListener('mousedown', (e) => e.preventDefault()); // the field keeps the focus
      row.addEventListener('click', (e) => {
        if (!e.isTrusted) return; // only a person's click fills, never the page's script
        hideMenu();
        run();
      });
    }
    menu.append(row);
  }
  const box = field.getBoundingClientRect();
  host.style.left = `${box.left + window.scrollX}px`;
  host.style.top = `${box.bottom + window.scrollY + 2}px`;
  document.documentElement.append(host);
  menuHost = host;
  menuField = field;
}

function refusalText(answer: Answer): string {
  switch (answer.code) {
    case 'locked':
      return 'Zentrovale Vault is locked. Unlock it in the app to fill.';
    case 'pairing':
      return `Allow this browser in Zentrovale Vault: confirm the code ${answer.pairCode ?? ''} there.`;
    default:
      return answer.error ?? 'Zentrovale Vault cannot fill here.';
  }
}

async function offer(field: HTMLInputElement, kind: FieldKind) {
  if (kind === 'new-password') {
    const entries: Entry[] = [
      {
        title: 'Use a generated password',
        sub: 'Made to your organisation’s rules',
        run: () => {
          void ask<Answer & { password?: string }>({ type: 'generate' }).then((answer) => {
            if (!answer.ok || !answer.password) return showMenu(field, [{ title: refusalText(answer) }]);
            for (const f of fieldsNear(field)) if (kindOf(f) === 'new-password') type(f, answer.password);
            field.focus();
          });
        },
      },
    ];
    return showMenu(field, entries);
  }
  const answer = await ask<MatchesAnswer>({ type: 'matches' });
  if (document.activeElement !== field) return;
  if (answer.code === 'locked')
    return showMenu(field, [
      {
        title: 'Zentrovale Vault is locked',
        sub: 'Unlock it in the app to fill',
        run: () => void ask({ type: 'showApp' }),
      },
    ]);
  if (!answer.ok) return showMenu(field, [{ title: refusalText(answer) }]);
  const logins = (answer.logins ?? []).filter((l: LoginChoice) => kind !== 'otp' || l.hasOtp);
  if (logins.length === 0) return showMenu(field, [{ title: 'No logins saved for this site.' }]);
  showMenu(
    field,
    logins.map((login) => ({
      title: login.title || login.username,
      sub: kind === 'otp' ? 'Fill the one-time code' : login.username,
      run: () => {
        void ask<FillAnswer>({ type: 'fill', itemId: login.id }).then((values) => {
          if (!values.ok) return showMenu(field, [{ title: refusalText(values) }]);
          fillLogin(field, kind, values);
        });
      },
    })),
  );
}

document.addEventListener(
  'focusin',
  (e) => {
    const target = e.target;
    // Not before the app has said whether this is one of the vault's own pages: a field focused
    // while the page loads would otherwise get a menu over the vault's own sign-in screen.
    void vaultChecked.then(() => {
      const kind = onVaultPage ? null : kindOf(target);
      if (!kind) return hideMenu();
      if (target !== menuField && document.activeElement === target) void offer(target as HTMLInputElement, kind);
    });
  },
  true,
);
document.addEventListener('focusout', (e) => {
  if (e.target === menuField) setTimeout(() => document.activeElement !== menuField && hideMenu(), 150);
});
document.addEventListener('keydown', (e) => e.key === 'Escape' && hideMenu(), true);

// ---- Saving after a sign-in.

let bar: HTMLElement | null = null;

function showBar(offered: SaveOffer) {
  if (window !== window.top || offered.offer === 'none') return;
  bar?.remove();
  const { host, box } = ourBox(
    'zentrovale-save-bar',
    `${menuStyle} :host { position: fixed; top: 12px; right: 12px; }
    .menu { padding: 10px; } .row { display: flex; gap: 6px; margin-top: 8px; }
    .row button { width: auto; background: #eef1f8; } .row button.primary { background: #2d5bd7; color: #fff; }
    select { font: inherit; margin-top: 6px; width: 100%; }`,
    'dialog',
  );
  const text = document.createElement('div');
  text.className = 'title';
  text.textContent =
    offered.offer === 'update'
      ? `Update the password of ${offered.title ?? 'this login'}?`
      : `Save this login for ${offered.title ?? 'this site'}?`;
  box.append(text);
  let vault: HTMLSelectElement | null = null;
  if (offered.offer === 'save' && (offered.vaults?.length ?? 0) > 1) {
    vault = document.createElement('select');
    vault.setAttribute('aria-label', 'Vault');
    for (const v of offered.vaults ?? []) {
      const option = new Option(v.name, v.id, v.primary, v.primary);
      vault.append(option);
    }
    box.append(vault);
  }
  const row = document.createElement('div');
  row.className = 'row';
  const yes = document.createElement('button');
  yes.className = 'primary';
  yes.textContent = offered.offer === 'update' ? 'Update password' : 'Save to Zentrovale Vault';
  const no = document.createElement('button');
  no.textContent = 'Not now';
  const answerWith = (save: boolean) => (e: MouseEvent) => {
    if (!e.isTrusted) return;
    yes.disabled = no.disabled = true;
    void ask<Answer & { action?: string }>({ type: 'answerOffer', save, vaultId: vault?.value }).then((answer) => {
      if (!save) return host.remove();
      row.remove();
      text.textContent = answer.ok ? (answer.action === 'updated' ? 'Password updated.' : 'Saved to Zentrovale Vault.') : refusalText(answer);
      setTimeout(() => host.remove(), 4000);
    });
  };
  yes.addEventListener('click', answerWith(true));
  no.addEventListener('click', answerWith(false));
  row.append(yes, no);
  box.append(row);
  document.documentElement.append(host);
  bar = host;
}

document.addEventListener(
  'submit',
  (e) => {
    const form = e.target;
    if (!(form instanceof HTMLFormElement)) return;
    const inputs = Array.from(form.querySelectorAll('input'));
    const passwords = inputs.filter((i) => (kindOf(i) === 'password' || kindOf(i) === 'new-password') && i.value);
    if (passwords.length === 0) return;
    const username = inputs.find((i) => kindOf(i) === 'username' && i.value)?.value ?? '';
    void ask<Answer & SaveOffer>({ type: 'submitted', username, password: passwords[passwords.length - 1].value }).then(
      (answer) => answer.ok && showBar(answer),
    );
  },
  true,
);

// ---- The vault's own pages, and the tab one of its website links opened.

// The vault's item view announces a website link's click: the tab it opens gets that login.
let onVaultPage = false;
// Settles once the app has answered whether this page is one of the vault's own (top frames ask).
let vaultChecked: Promise<unknown> = Promise.resolve();

function listenToVault() {
  onVaultPage = true; // the vault's own fields (its master password) get no menu
  hideMenu();
  document.documentElement.dataset.zqrExtension = '1';
  window.addEventListener('message', (e) => {
    const data = e.data as { zqrVault?: unknown; id?: unknown } | null;
    if (e.source !== window || e.origin !== location.origin || data?.zqrVault !== 'openFill' || typeof data.id !== 'string') return;
    void ask({ type: 'openFill', itemId: data.id });
  });
}

// The login form may appear after the page loads: watch for a while.
function fillWhenFormAppears(values: FillAnswer) {
  const tryFill = () => {
    const field = Array.from(document.querySelectorAll('input')).find((i) => kindOf(i) === 'password' || kindOf(i) === 'username');
    if (!field) return false;
    fillLogin(field, kindOf(field)!, values);
    return true;
  };
  if (tryFill()) return;
  const watcher = new MutationObserver(() => tryFill() && watcher.disconnect());
  watcher.observe(document.documentElement, { childList: true, subtree: true });
  setTimeout(() => watcher.disconnect(), 15000);
}

if (window === window.top) {
  void ask<Answer & SaveOffer>({ type: 'pendingOffer' }).then((a) => a.ok && showBar(a));
  vaultChecked = ask<Answer & { vault?: boolean }>({ type: 'vaultPage' })
    .then((a) => a.ok && a.vault && listenToVault())
    .catch(() => undefined);
  void ask<FillAnswer>({ type: 'openedFill' }).then((values) => values.ok && fillWhenFormAppears(values));
}
