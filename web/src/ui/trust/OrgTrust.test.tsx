// The organisation fingerprint card and the trust warnings over a scripted core: the words to
// compare the fingerprint, the owner's own view, and a changed root accepted only when asked.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { TrustState } from '../../core/commands.gen';
import type { AccountRecord } from '../state/account';
import { renderInApp, scriptedCore, vaultsDelta } from '../testApp';
import { OrgFingerprintCard, TrustWarnings, useTrust } from './OrgTrust';

afterEach(cleanup);

const me: AccountRecord = { account: { id: 'm1', email: 'mia@example.com', name: 'Mia' }, team: { plan: 'business', status: 'pending', name: 'Ops' } };
const root = { accountId: 'o1', name: 'Olga', fingerprint: 'AB12 CD34 EF56 7890 1234' };

function Both({ asOwner = false }: { asOwner?: boolean }) {
  const trust = useTrust();
  return (
    <>
      <OrgFingerprintCard trust={trust} asOwner={asOwner} />
      <TrustWarnings trust={trust} />
    </>
  );
}

function show(state: TrustState, script: Record<string, (args: Record<string, unknown>) => unknown> = {}, asOwner = false) {
  const scripted = scriptedCore({ vaults: vaultsDelta([]), trustState: () => state, ...script });
  renderInApp(scripted.core, <Both asOwner={asOwner} />, me);
  return scripted;
}

describe('the organisation fingerprint and trust warnings', () => {
  it('shows the pinned root with the words to compare it with the owner', async () => {
    show({ pinned: true, root, warnings: [] });
    expect((await screen.findByTestId('org-fingerprint')).textContent).toBe(root.fingerprint);
    expect(screen.getByTestId('org-fingerprint-card').textContent).toContain(
      'Ask Olga to read the fingerprint in their admin console. If it’s the same, your vaults are safe from anyone who runs the service.',
    );
    expect(screen.queryByTestId('trust-warning')).toBeNull();
  });

  it('tells the owner what the fingerprint is for instead', async () => {
    show({ pinned: true, root, warnings: [] }, {}, true);
    expect((await screen.findByTestId('org-fingerprint-card')).textContent).toContain('People who join see this fingerprint.');
  });

  it('shows nothing before anything is pinned', async () => {
    const { named } = show({ pinned: false, warnings: [] });
    await waitFor(() => expect(named('trustState').length).toBeGreaterThan(0));
    expect(screen.queryByTestId('org-fingerprint-card')).toBeNull();
  });

  it('lists each warning by its sentence, and a changed root is accepted only when asked', async () => {
    const warnings = [
      { kind: 'root' as const, accountId: 'o1', name: 'Olga', message: 'The keys of Olga, who owns your organisation, changed since you checked them.' },
      { kind: 'member' as const, accountId: 'b1', name: 'Bob', message: 'Public keys failed verification for Bob, so they got no vault keys.' },
    ];
    const { named } = show({ pinned: true, root, warnings }, { acceptOrganisationRoot: () => null });
    const shown = await screen.findAllByTestId('trust-warning');
    expect(shown.map((w) => w.textContent)).toEqual([`${warnings[0].message}We compared it`, warnings[1].message]);
    expect(named('acceptOrganisationRoot')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'We compared it' }));
    await waitFor(() => expect(named('acceptOrganisationRoot')).toEqual([{}]));
  });
});
