// The sidebar folded to a rail of icons.
import { useApp } from '../AppContext';
import { UiIcon, type UiIconName } from '../components/UiIcon';
import type { SectionId } from './Sidebar';

const sections: { id: SectionId; label: string; icon: UiIconName }[] = [
  { id: 'categories', label: 'Categories', icon: 'items' },
  { id: 'vaults', label: 'Vaults', icon: 'vault' },
  { id: 'tags', label: 'Tags', icon: 'tag' },
];

interface SideRailProps {
  show: () => void;
  quickFind: () => void;
  showSection: (id: SectionId) => void;
  hasTags: boolean;
  openSettings: () => void;
}

export function SideRail({ show, quickFind, showSection, hasTags, openSettings }: SideRailProps) {
  const { lock } = useApp();
  return (
    <nav className="side-rail" aria-label="Main (collapsed)">
      <button type="button" className="rail-btn" aria-label="Show sidebar" title="Show sidebar (Ctrl/⌘ \)" data-testid="show-sidebar" onClick={show}>
        <UiIcon name="sidebar" />
      </button>
      <button type="button" className="rail-btn" aria-label="Quick find" title="Quick find (Ctrl/⌘ K)" onClick={quickFind}>
        <UiIcon name="search" />
      </button>
      <hr className="rail-sep" />
      {sections
        .filter((s) => s.id !== 'tags' || hasTags)
        .map((s) => (
          <button key={s.id} type="button" className="rail-btn" aria-label={s.label} title={s.label} data-testid={`rail-${s.id}`} onClick={() => showSection(s.id)}>
            <UiIcon name={s.icon} />
          </button>
        ))}
      <span className="rail-gap" />
      <button type="button" className="rail-btn" aria-label="Settings" title="Settings" onClick={openSettings}>
        <UiIcon name="gear" />
      </button>
      <button type="button" className="rail-btn" aria-label="Lock" title="Lock (Ctrl/⌘ Shift L)" onClick={() => lock()}>
        <UiIcon name="lock" />
      </button>
    </nav>
  );
}
