// The pages a shell shows: the vault browser, the generator, the security report, settings and
// the administration console.
import { AdminPage } from '../admin/AdminPage';
import { ItemsPage } from '../browse/ItemsPage';
import type { SettingsSection } from '../browse/AccountArea';
import { GeneratorPage } from '../generator/GeneratorPage';
import { SettingsPage } from '../settings/SettingsPage';
import type { ViewApi } from './viewState';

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

export { ItemsPage, AdminPage, SettingsPage };

export function PageFor({ api, section }: { api: ViewApi; section?: { id: SettingsSection } | null }) {
  switch (api.view.page) {
    case 'generator':
      return <GeneratorPage api={api} />;
    case 'health':
      return <SecurityReportPage />;
    case 'settings':
      return <SettingsPage section={section} />;
    case 'admin':
      return <AdminPage api={api} />;
    default:
      return <ItemsPage api={api} />;
  }
}
