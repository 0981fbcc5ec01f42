// The pages a shell shows. The vault browser, item screens, settings and administration fill
// these in; until then each page is its honest frame.
import { useEffect, useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { UiIcon } from '../components/UiIcon';
import { call } from '../coreCalls';
import { SecuritySection } from '../recovery/SecuritySection';
import type { ViewApi } from './viewState';

export function ItemsPage({ api }: { api: ViewApi }) {
  return (
    <section className="page items-page">
      <div className="topbar">
        <label className="search">
          <UiIcon name="search" size={16} />
          <input
            id="q"
            className="in"
            type="search"
            placeholder="Search"
            aria-label="Search items"
            value={api.view.q}
            onChange={(e) => api.set({ q: e.target.value })}
          />
        </label>
        <button type="button" className="btn primary" onClick={api.newItem}>
          <UiIcon name="plus" /> New item
        </button>
      </div>
      <div className="panes">
        <div className="list-pane" aria-label="Items" />
        <div className="detail-pane">
          <p className="muted">Choose an item to see it here.</p>
        </div>
      </div>
    </section>
  );
}

export function GeneratorPage() {
  const { core } = useApp();
  const run = useRunAction();
  const [password, setPassword] = useState('');
  const make = () =>
    run(async () => {
      const made = await call(core, 'generatePassword', {});
      setPassword(made.password);
    });
  useEffect(() => {
    void make();
    // one password when the page opens; `make` is stable enough for that
  }, []);
  return (
    <section className="page full">
      <h1>Password generator</h1>
      <div className="card padded">
        <p className="mono generated" data-testid="generated-password">
          {password || '—'}
        </p>
        <button type="button" className="btn" onClick={() => void make()}>
          New password
        </button>
      </div>
    </section>
  );
}

export function SecurityReportPage() {
  return (
    <section className="page full">
      <h1>Security</h1>
      <div className="card padded">
        <p className="muted">Your security report appears here.</p>
      </div>
    </section>
  );
}

export function SettingsPage() {
  return (
    <section className="page full">
      <h1>Settings</h1>
      <SecuritySection />
    </section>
  );
}

export function AdminPage() {
  return (
    <section className="page full">
      <h1>Family &amp; team</h1>
      <div className="card padded">
        <p className="muted">Members, groups and policies appear here.</p>
      </div>
    </section>
  );
}

export function PageFor({ api }: { api: ViewApi }) {
  switch (api.view.page) {
    case 'generator':
      return <GeneratorPage />;
    case 'health':
      return <SecurityReportPage />;
    case 'settings':
      return <SettingsPage />;
    case 'admin':
      return <AdminPage />;
    default:
      return <ItemsPage api={api} />;
  }
}
