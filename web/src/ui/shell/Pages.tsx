// The pages a shell shows. The vault browser, item screens, settings and administration fill
// these in; until then each page is its honest frame.
import { useEffect } from 'react';
import { AdminPage } from '../admin/AdminPage';
import { ItemsPage } from '../browse/ItemsPage';
import type { SettingsSection } from '../browse/AccountArea';
import { TemplatesSection } from '../editor/TemplatesSection';
import { GeneratorPage } from '../generator/GeneratorPage';
import { SecuritySection } from '../recovery/SecuritySection';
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

// The section asked for (from the account menu) is scrolled into view once it exists.
export function SettingsPage({ section }: { section?: { id: SettingsSection } | null }) {
  useEffect(() => {
    if (section) document.getElementById(`settings-${section.id}`)?.scrollIntoView();
  }, [section]);
  return (
    <section className="page full">
      <h1>Settings</h1>
      <SecuritySection />
      <TemplatesSection />
    </section>
  );
}

export { ItemsPage, AdminPage };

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
