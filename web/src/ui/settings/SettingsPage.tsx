// The settings page: a section navigation and one section at a time (account, security, devices,
// apps, preferences, organize & share, import & export, activity).
import { useEffect, useState } from 'react';
import { useApp } from '../AppContext';
import { TemplatesSection } from '../editor/TemplatesSection';
import { ExportSection } from '../export/ExportSection';
import { ImportSection } from '../importer/ImportSection';
import { setSiteIconsOn } from '../data/siteIcons';
import { SecuritySection } from '../recovery/SecuritySection';
import { useServiceOrigin } from '../recovery/serviceHost';
import { autoLockMinutes } from '../shell/services';
import { siteIconsOn } from '../storage';
import { VersionLabel } from '../VersionLabel';
import { AccountSection } from './AccountSection';
import { BrowsersCard } from './BrowsersCard';
import { ShareLinksCard } from '../share/ShareLinksCard';
import { CollectionsCard } from './CollectionsCard';
import { ActivitySection, DevicesSection } from './ListSections';
import { QuickUnlockCard } from './QuickUnlockCard';
import { PasswordRow, TravelCard } from './SecurityExtras';
import { rememberSection, sectionToShow, settingsSections, shortcuts, type SectionId } from './sections';

function PreferencesSection() {
  const { state } = useApp();
  const [icons, setIcons] = useState(siteIconsOn);
  return (
    <>
      <div className="card padded">
        <h3>Website icons</h3>
        <label className="check">
          <input
            type="checkbox"
            data-testid="site-icons"
            checked={icons}
            onChange={(e) => {
              setSiteIconsOn(e.target.checked);
              setIcons(e.target.checked);
            }}
          />{' '}
          Show website icons next to items
        </label>
        <p className="small muted">
          Zentrovale fetches each item's website logo for you, so our server sees the website names (only the site name, nothing else from the
          item). Turn this off to keep them private on this device.
        </p>
      </div>
      <div className="card padded">
        <h3>Keyboard shortcuts</h3>
        {shortcuts.map(([label, keys]) => (
          <div key={label} className="shortcut-row">
            <span>{label}</span> <kbd className="mono">{keys}</kbd>
          </div>
        ))}
      </div>
      <p className="small muted">Vault locks after {autoLockMinutes(state.me)} minutes of inactivity.</p>
    </>
  );
}

// Where else the vault runs: the desktop app from the service's download page, and the web vault.
function AppsSection() {
  const { core } = useApp();
  const origin = useServiceOrigin(core);
  return (
    <div className="apps-list">
      <div className="card padded">
        <h3>Desktop app</h3>
        <p className="small muted">Zentrovale Vault on your computer. It signs in with your email, account key and master password.</p>
        <a className="btn sm" href={`${origin}/download/`} target="_blank" rel="noreferrer">
          Download page
        </a>
      </div>
      <div className="card padded">
        <h3>Web vault</h3>
        <p className="small muted">In any up-to-date browser, with nothing to install. Everything is still encrypted on the device.</p>
        <a className="btn sm" href={`${origin}/app/`} target="_blank" rel="noreferrer">
          Open the web vault
        </a>
      </div>
      <BrowsersCard />
    </div>
  );
}

function SectionBody({ id }: { id: SectionId }) {
  switch (id) {
    case 'account':
      return <AccountSection />;
    case 'security':
      return (
        <>
          <SecuritySection />
          <PasswordRow />
          <QuickUnlockCard />
          <TravelCard />
        </>
      );
    case 'devices':
      return <DevicesSection />;
    case 'apps':
      return <AppsSection />;
    case 'preferences':
      return <PreferencesSection />;
    case 'organize':
      return (
        <>
          <CollectionsCard />
          <TemplatesSection />
          <ShareLinksCard />
        </>
      );
    case 'data':
      return (
        <>
          <ImportSection />
          <ExportSection />
        </>
      );
    case 'activity':
      return <ActivitySection />;
  }
}

export function SettingsPage({ section }: { section?: { id: string } | null }) {
  const { core } = useApp();
  const origin = useServiceOrigin(core);
  const [current, setCurrent] = useState<SectionId>(() => sectionToShow(section?.id));
  // A request from the account menu is followed also while the page is shown.
  useEffect(() => {
    if (section) setCurrent(sectionToShow(section.id));
  }, [section]);
  const choose = (id: SectionId) => {
    rememberSection(id);
    setCurrent(id);
    document.querySelector('.main-col, main')?.scrollTo?.({ top: 0 });
  };
  useEffect(() => rememberSection(current), [current]);
  const label = settingsSections.find((s) => s.id === current)!.label;
  return (
    <section className="page full settings-page">
      <nav aria-label="Settings sections" className="settings-nav">
        <h1>Settings</h1>
        <div className="settings-links">
          {settingsSections.map((s) => (
            <button
              key={s.id}
              type="button"
              className="settings-nav-btn"
              data-testid={`settings-nav-${s.id}`}
              aria-current={s.id === current ? 'page' : undefined}
              onClick={() => choose(s.id)}
            >
              {s.label}
            </button>
          ))}
        </div>
        <div className="settings-version small muted">
          <VersionLabel /> ·{' '}
          <a href={`${origin}/download/releases/`} target="_blank" rel="noreferrer">
            Release notes
          </a>
        </div>
      </nav>
      <div className="settings-body" data-testid={`settings-${current}`} id={`settings-${current}`}>
        <h2>{label}</h2>
        <SectionBody id={current} />
      </div>
    </section>
  );
}
