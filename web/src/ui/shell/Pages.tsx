// The pages a shell shows: the vault browser, the generator, the security report, settings and
// the administration console.
import { AdminPage } from '../admin/AdminPage';
import { ItemsPage } from '../browse/ItemsPage';
import type { SettingsSection } from '../browse/AccountArea';
import { GeneratorPage } from '../generator/GeneratorPage';
import { SecurityReportPage } from '../report/SecurityReportPage';
import { SettingsPage } from '../settings/SettingsPage';
import type { ViewApi } from '../state/viewState';

export { ItemsPage, AdminPage, SettingsPage, SecurityReportPage };

export function PageFor({ api, section }: { api: ViewApi; section?: { id: SettingsSection } | null }) {
  switch (api.view.page) {
    case 'generator':
      return <GeneratorPage api={api} />;
    case 'health':
      return <SecurityReportPage api={api} />;
    case 'settings':
      return <SettingsPage section={section} />;
    case 'admin':
      return <AdminPage api={api} />;
    default:
      return <ItemsPage api={api} />;
  }
}
