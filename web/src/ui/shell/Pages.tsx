// The pages a shell shows. The vault browser, item screens, settings and administration fill
// these in; until then each page is its honest frame.
import { UiIcon } from '../components/UiIcon';
import { SelectedItemBar } from '../editor/SelectedItemBar';
import { TemplatesSection } from '../editor/TemplatesSection';
import { GeneratorPage } from '../generator/GeneratorPage';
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
          <SelectedItemBar api={api} />
        </div>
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
      <TemplatesSection />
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
      return <GeneratorPage api={api} />;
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
