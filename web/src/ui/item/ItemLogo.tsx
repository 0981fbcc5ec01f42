// An item's picture: its own glyph icon, else its website's logo (when site icons are on and one
// is known), else its initial on the item colour.
import { GlyphTile } from '../components/GlyphIcon';
import { useSiteIcon } from '../data/siteIcons';

export interface LogoFacts {
  icon: { glyph: string; color: string } | null;
  host: string;
  color: string;
  initial: string;
}

export function ItemLogo({ facts, large = false }: { facts: LogoFacts; large?: boolean }) {
  const size = large ? 56 : 36;
  const logo = useSiteIcon(facts.icon ? '' : facts.host);
  if (facts.icon) return <GlyphTile name={facts.icon.glyph} color={facts.icon.color} size={size} />;
  if (logo) return <img className={large ? 'ico lg site' : 'ico site'} src={logo} alt="" width={size} height={size} />;
  return (
    <span className={large ? 'ico lg' : 'ico'} style={{ background: facts.color }} aria-hidden="true">
      {facts.initial}
    </span>
  );
}
