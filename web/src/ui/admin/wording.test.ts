// Activity wording and the organisation's exports.
import { describe, expect, it } from 'vitest';
import { csvText, quotedCsvText, safeFileStem } from './csv';
import { chooseEncoding, checkLogoFile, fitRect, shownLogo } from './logo';
import { effectivePolicies } from './policies';
import { activityDetails, activityLabel, activitySentence, type ActivityEntry, type OrgRecord } from './wording';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { activityLabels as personalLabels } from '../settings/sections';

const org: OrgRecord = {
  team: { name: 'Harbor IT', plan: 'starter' },
  me: { accountId: 'a1', role: 'owner', admin: true },
  members: [
    { accountId: 'a1', email: 'ann@example.com', name: 'Ann', role: 'owner', status: 'active' },
    { accountId: 'a2', email: 'bo@example.com', name: 'Bo', role: 'member', status: 'active' },
  ],
  groups: [],
  vaults: [],
};
const held = (id: string) => (id === 'v1' ? 'Shared' : null);
const entry = (e: Partial<ActivityEntry>): ActivityEntry => ({ at: '2026-01-01T00:00:00Z', action: 'member.invited', actor: { id: 'a1', name: 'Ann', email: 'ann@example.com' }, ...e });

describe('activity details', () => {
  it.each<[string, Partial<ActivityEntry>, string]>([
    ['about the actor’s own account', { targetKind: 'account', targetId: 'a1', targetName: 'Ann' }, ''],
    ['a target name', { targetKind: 'account', targetId: 'a2', targetName: 'Bobby' }, 'Bobby'],
    ['a held vault', { targetKind: 'vault', targetId: 'v1' }, 'Shared'],
    ['a vault not held', { targetKind: 'vault', targetId: 'v9' }, 'a vault you can’t open'],
    ['an invited address with a role', { targetKind: 'email', targetId: 'cy@example.com', meta: { role: 'admin' } }, 'cy@example.com (administrator)'],
    ['a name in the details', { targetKind: 'group', targetId: 'g1', meta: { name: 'Ops' } }, 'Ops'],
    ['a member by account', { targetKind: 'account', targetId: 'a2' }, 'Bo'],
    ['only a role', { meta: { role: 'guest' } }, 'Guest'],
    ['nothing', {}, ''],
  ])('%s', (_, e, details) => expect(activityDetails(entry(e), org, held)).toBe(details));

  it('an unlisted action is shown as its code', () => expect(activityLabel('x.unknown')).toBe('x.unknown'));
});

describe('activity sentences', () => {
  it.each([
    ['Invited', 'cy@example.com', 'invited cy@example.com'],
    ['Gave vault access to', 'Bo', 'gave vault access to Bo'],
    ['Saved group', 'Ops', 'saved group · Ops'],
    ['Renamed the team', '', 'renamed the team'],
  ])('%s + %s', (label, details, sentence) => expect(activitySentence(label, details)).toBe(sentence));
});

describe('exports', () => {
  it('quotes only where needed and defuses formulas', () => {
    expect(csvText([['a', 'b,c'], ['=1+1', 'say "hi"'], ['-3', '']])).toBe('a,"b,c"\r\n\'=1+1,"say ""hi"""\r\n\'-3,');
  });
  it('the activity file quotes every field and ends every row', () => {
    expect(quotedCsvText([['When (UTC)', 'Who'], ['@x', '']])).toBe('"When (UTC)","Who"\r\n"\'@x",""\r\n');
  });
  it('a name with a slash loses it in the activity file name', () => {
    expect(safeFileStem('Harbor/IT: Ops_1')).toBe('HarborIT Ops_1');
  });
});

describe('logos', () => {
  it('refuses files that are not pictures or are too big', () => {
    expect(() => checkLogoFile({ type: 'text/plain', size: 1 })).toThrow('Choose a picture file (PNG, JPEG, SVG or WebP).');
    expect(() => checkLogoFile({ type: 'image/png', size: 10485761 })).toThrow('That picture is too big. Choose one under 10 MB.');
    expect(() => checkLogoFile({ type: 'image/svg+xml', size: 10485760 })).not.toThrow();
  });
  it('falls back to WebP, then gives up', () => {
    const long = 'data:image/png;base64,' + 'A'.repeat(150000);
    expect(chooseEncoding('data:image/png;base64,AA', () => 'x')).toBe('data:image/png;base64,AA');
    expect(chooseEncoding(long, () => 'data:image/webp;base64,BB')).toBe('data:image/webp;base64,BB');
    expect(() => chooseEncoding(long, () => long)).toThrow('That picture is too detailed. Try a simpler logo.');
    expect(() => chooseEncoding(long, () => 'data:image/png;base64,AA')).toThrow('too detailed');
  });
  it('fits the picture in the square, centred; a missing size counts as 128', () => {
    expect(fitRect(256, 128)).toEqual({ x: 0, y: 32, w: 128, h: 64 });
    expect(fitRect(0, 0)).toEqual({ x: 0, y: 0, w: 128, h: 128 });
  });
  it('shows only base64 PNG, JPEG or WebP data URLs', () => {
    expect(shownLogo('data:image/png;base64,AAAA')).toBe('data:image/png;base64,AAAA');
    expect(shownLogo('data:image/svg+xml;base64,AAAA')).toBeNull();
    expect(shownLogo('https://example.com/logo.png')).toBeNull();
  });
});

describe('policies', () => {
  it('saved keys overlay the defaults', () => {
    const p = effectivePolicies({ autoLockMin: 5 });
    expect(p.autoLockMin).toBe(5);
    expect(p.genLength).toBe(20);
    expect(p.allowExport).toBe(true);
  });
});

describe('report exports and shared vault rows', async () => {
  const { accessCsv, peopleCsv } = await import('./ReportsTab');
  const { activityCsv, activityLines, filterLines } = await import('./ActivityTab');
  const { vaultRows } = await import('./VaultsTab');
  const withNameless: OrgRecord = {
    ...org,
    members: [...org.members, { accountId: 'a3', email: 'cy@example.com', role: 'guest', status: 'active' }, { email: 'dee@example.com', role: 'member', status: 'invited' }],
    vaults: [
      { id: 'v1', items: 2, people: 2, everyone: true, waiting: 0, keyHolders: 2, travelSafe: false, parentId: null },
      { id: 'v2', items: 0, people: 1, everyone: false, waiting: 0, keyHolders: 0, travelSafe: false, parentId: null },
    ],
  };
  const reports = {
    people: [{ accountId: 'a2', lastSeenAt: '2026-12-01T10:00:00Z', recoveryReady: true, travel: false }],
    access: [
      { vaultId: 'v1', accountId: 'a1', perms: 255 },
      { vaultId: 'v1', accountId: 'a3', perms: 65 },
    ],
    recovery: { enabled: true },
  };

  it('the access matrix heads a nameless member with the e-mail and leaves no access empty', () => {
    expect(accessCsv(withNameless, reports, held)).toBe(
      'Vault,Ann,Bo,cy@example.com\r\nShared,Manage,,Custom: export\r\nVault you can’t open,,,',
    );
  });
  it('the people export lists members with an account, raw status and times', () => {
    expect(peopleCsv(withNameless, reports).split('\r\n')).toEqual([
      'Name,Email,Role,Status,Shared vaults,Last sign-in (UTC),Recovery ready,Travel Mode',
      'Ann,ann@example.com,Owner,active,0,,No,Off',
      'Bo,bo@example.com,Member,active,0,2026-12-01T10:00:00Z,Yes,Off',
      ',cy@example.com,Guest,active,0,,No,Off',
    ]);
  });
  it('activity filters on name, e-mail, label and details, and exports everything loaded', () => {
    const lines = activityLines(
      [entry({ targetKind: 'email', targetId: 'cy@example.com', meta: { role: 'guest' } }), entry({ action: 'vault.created', targetKind: 'vault', targetId: 'v1' })],
      org,
      held,
    );
    expect(filterLines(lines, 'GUEST').map((l) => l.label)).toEqual(['Invited']);
    expect(filterLines(lines, 'ann@').length).toBe(2);
    expect(activityCsv(lines).split('\r\n')[2]).toBe('"2026-01-01T00:00:00Z","Ann","ann@example.com","Created a vault","Shared"');
  });
  it('shared vault rows: each top vault followed by the listed vaults inside it, grandchildren left out', () => {
    const v = (id: string, parentId: string | null) => ({ id, items: 0, people: 0, everyone: false, waiting: 0, keyHolders: 1, travelSafe: false, parentId });
    const rows = vaultRows([v('c', 'a'), v('a', null), v('g', 'c'), v('b', 'missing')]);
    expect(rows.map((r) => `${r.vault.id}${r.child ? '>' : ''}`)).toEqual(['a', 'c>', 'b']);
  });
});

describe('activity labels cover what the service records', () => {
  // The codes the reference service writes to the activity log, read from its route sources, so a
  // new code without a label shows up here rather than as a raw code on screen.
  const routes = join(import.meta.dirname, '..', '..', '..', '..', 'server', 'routes');
  const recorded = new Set<string>();
  for (const file of readdirSync(routes).filter((f) => f.endsWith('.cpp')))
    for (const call of readFileSync(join(routes, file), 'utf8').matchAll(/record(?:Activity)?\([^;]*?"([a-z]+\.[a-z_]+)"/g)) recorded.add(call[1]);

  it('finds the codes', () => expect(recorded.size).toBeGreaterThan(20));
  it.each([...recorded].sort())('%s has a label in the console and in Settings › Activity', (code) => {
    expect(activityLabel(code)).not.toBe(code);
    expect(Object.hasOwn(personalLabels, code)).toBe(true);
  });
});
