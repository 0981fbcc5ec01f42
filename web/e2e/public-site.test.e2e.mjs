// The public website in Chromium, served by the reference service (--site-dir with the repository's
// site/ folder, --download-dir with a release-notes file the tests rewrite): the landing page's
// redirect and sample-screen tour, the download page's hint for each kind of visitor, and the
// release notes with every message, under the site's content security policy.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  expectAttribute,
  expectCount,
  expectText,
  haveServer,
  launchBrowser,
  startReferenceService,
  stopReferenceService,
} from './harness.mjs';

const siteDir = join(import.meta.dirname, '..', '..', 'site');

describe('public website', { skip: !haveServer && 'the service must be built' }, () => {
  let service;
  let browser;
  let downloads;
  const releasesFile = () => join(downloads, 'releases.json');

  before(async () => {
    downloads = mkdtempSync(join(tmpdir(), 'zqr-e2e-downloads-'));
    service = await startReferenceService({ args: ['--site-dir', siteDir, '--download-dir', downloads] });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await stopReferenceService(service);
    rmSync(downloads, { recursive: true, force: true });
  });

  // A page whose policy violations and script errors are collected; `visitor` stands in for the
  // browser's report of the visitor's system (the one thing a test machine cannot be).
  async function open(path, visitor) {
    const page = await browser.context.newPage();
    page.problems = [];
    page.on('pageerror', (e) => page.problems.push(String(e)));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) page.problems.push(m.text());
    });
    if (visitor) {
      await page.addInitScript((v) => {
        const define = (name, value) => Object.defineProperty(Navigator.prototype, name, { get: () => value, configurable: true });
        define('userAgent', v.ua);
        define('platform', v.platform);
        define('userAgentData', v.uaPlatform === undefined ? undefined : { platform: v.uaPlatform });
      }, visitor);
    }
    if (path !== null) await page.goto(service.origin + path);
    return page;
  }

  test('the landing page stays for a new visitor, and the tour shows one panel at a time', async () => {
    const page = await open('/');
    assert.equal(new URL(page.url()).pathname, '/');
    const tabs = page.getByRole('tab');
    assert.deepEqual(await tabs.allTextContents(), ['Your vault', 'Security report', 'Generator', 'Sharing', 'Admin console']);
    const state = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('[role="tab"]')].map((t) => {
          const panel = document.getElementById(t.getAttribute('aria-controls'));
          return `${t.getAttribute('aria-selected')}/${t.tabIndex}/${panel.classList.contains('on')}/${panel.hidden}`;
        }),
      );
    const shown = (i) => Array.from({ length: 5 }, (_, j) => (j === i ? 'true/0/true/false' : 'false/-1/false/true'));
    assert.deepEqual(await state(), shown(0));
    await tabs.nth(2).click();
    assert.deepEqual(await state(), shown(2));
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await state(), shown(3));
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight'); // past the last: the first
    assert.deepEqual(await state(), shown(0));
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Your vault');
    await page.keyboard.press('ArrowLeft'); // before the first: the last
    assert.deepEqual(await state(), shown(4));
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Admin console');
    await expectText(page.locator('#yr'), String(new Date().getFullYear()));
    // Each panel shows a picture of the app, and the page has its own text, no stand-ins.
    for (let i = 0; i < 5; i++) {
      await tabs.nth(i).click();
      const picture = page.locator('.panel.on img');
      await picture.scrollIntoViewIfNeeded();
      await page.waitForFunction(() => document.querySelector('.panel.on img')?.naturalWidth > 0);
      assert.ok((await picture.getAttribute('alt')).length > 20);
    }
    await expectCount(page.getByText('Placeholder text'), 0);
    assert.ok((await page.locator('.features li').count()) >= 10);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('remembered accounts open the vault, unless the visitor asked for the home page', async () => {
    const page = await open('/404.html');
    const remember = (value) => page.evaluate((v) => (v === null ? localStorage.removeItem('zqr.accounts') : localStorage.setItem('zqr.accounts', v)), value);
    // The redirect replaces the page while it loads, which ends the first navigation early.
    const land = async (path, expected) => {
      // From another page: a link that only changes the fragment would not load the page again.
      await page.goto('about:blank');
      await page.goto(service.origin + path).catch(() => {});
      await page.waitForURL(service.origin + expected);
      await page.waitForLoadState('load');
      const url = new URL(page.url());
      return url.pathname + url.search + url.hash;
    };
    await remember('[{"id":"a","email":"ann@example.com"}]');
    assert.equal(await land('/', '/app/'), '/app/');
    assert.equal(await land('/?home', '/?home'), '/?home');
    await remember('[]');
    assert.equal(await land('/', '/'), '/');
    await remember('not json');
    assert.equal(await land('/', '/'), '/');
    await remember(null);
    // Invitation and sign-in links keep their query and fragment on the way to the vault.
    assert.equal(await land('/#invite=abc&email=ann%40example.com', '/app/#invite=abc&email=ann%40example.com'), '/app/#invite=abc&email=ann%40example.com');
    assert.equal(await land('/?home&x=1#ticket=t1', '/app/?home&x=1#ticket=t1'), '/app/?home&x=1#ticket=t1');
    await page.close();
  });

  test('the download page recommends what fits the visitor', async () => {
    const cases = [
      { name: 'macOS', v: { ua: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', platform: 'MacIntel', uaPlatform: 'macOS' },
        hint: 'We detected macOS. Your installer is ready.', rec: ['dl-mac', 'steps-mac'] },
      { name: 'Linux', v: { ua: 'Mozilla/5.0 (X11; Linux x86_64)', platform: 'Linux x86_64', uaPlatform: 'Linux' },
        hint: 'We detected Linux. Your package is ready.', rec: ['dl-linux', 'steps-linux'] },
      { name: 'Windows', v: { ua: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', platform: 'Win32', uaPlatform: 'Windows' },
        hint: 'The Windows app is coming soon. Until then, use the web vault.', rec: [] },
      { name: 'iPad reporting a Mac platform', v: { ua: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', platform: 'MacIntel' },
        hint: 'The desktop app is for macOS (Windows coming soon). On this device, use the web vault.', rec: [] },
      { name: 'Android', v: { ua: 'Mozilla/5.0 (Linux; Android 14; Pixel 8)', platform: 'Linux armv8l', uaPlatform: 'Android' },
        hint: 'The desktop app is for macOS (Windows coming soon). On this device, use the web vault.', rec: [] },
      { name: 'only a user-agent string', v: { ua: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', platform: '' },
        hint: 'We detected macOS. Your installer is ready.', rec: ['dl-mac', 'steps-mac'] },
      { name: 'something else', v: { ua: 'Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)', platform: 'CrOS', uaPlatform: 'Chrome OS' },
        hint: 'The desktop app is for macOS (Windows coming soon). On this device, use the web vault.', rec: [] },
    ];
    for (const c of cases) {
      const page = await open('/download/', c.v);
      await expectText(page.locator('#hint'), c.hint, { message: c.name });
      const rec = await page.evaluate(() => [...document.querySelectorAll('.rec')].map((e) => e.id));
      assert.deepEqual(rec, c.rec, c.name);
      if (c.hint.includes('web vault')) {
        await expectAttribute(page.locator('#hint a'), 'href', `${service.origin}/app/`, { message: c.name });
      }
      await expectText(page.locator('#dl-windows'), 'Windows · Coming soon');
      await expectText(page.locator('#yr'), String(new Date().getFullYear()));
      assert.deepEqual(page.problems, [], c.name);
      await page.close();
    }
  });

  test('release notes list every release, newest first, and highlight the one linked', async () => {
    const releases = [
      { version: '0.3.0', date: '2026-12-01', summary: 'Faster sync.', changes: [{ text: 'Fixed <b>bold</b> titles' }, { text: 'Quicker unlock' }] },
      { version: '0.2.0' },
      { version: '0.1.5', summary: 'Only a summary.' },
    ];
    for (let i = 0; i < 30; i++) releases.push({ version: `0.0.${30 - i}`, date: '2026-01-0' + ((i % 9) + 1) });
    writeFileSync(releasesFile(), JSON.stringify({ releases }));
    const page = await open('/download/releases/#v0.0.5');
    await page.locator('section.release').first().waitFor();
    const first = page.locator('#v0\\.3\\.0');
    await expectText(first.locator('h2'), 'Version 0.3.0');
    await expectAttribute(first.locator('time'), 'datetime', '2026-12-01');
    const expectedDate = await page.evaluate(() =>
      new Date('2026-12-01T12:00:00Z').toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' }),
    );
    await expectText(first.locator('time'), expectedDate);
    await expectText(first.locator('.badge'), 'Latest');
    await expectText(first.locator('p'), 'Faster sync.');
    assert.deepEqual(await first.locator('li').allTextContents(), ['Fixed <b>bold</b> titles', 'Quicker unlock']);
    await expectCount(first.locator('b'), 0); // text, never markup
    assert.deepEqual(await page.locator('#v0\\.2\\.0 li').allTextContents(), ['Improvements and fixes.']);
    await expectCount(page.locator('#v0\\.2\\.0 time'), 0);
    await expectCount(page.locator('#v0\\.1\\.5 li'), 0);
    await expectCount(page.locator('.badge'), 1);
    await expectCount(page.locator('section.release'), 33);
    // The linked release is marked and scrolled to once the list is in.
    const target = page.locator('#v0\\.0\\.5');
    await expectAttribute(target, 'class', /\btarget\b/);
    await expectCount(page.locator('.target'), 1);
    const seen = await target.evaluate((el) => {
      const r = el.getBoundingClientRect();
      // Scrolled to, the top sits at 0 give or take a fraction of a pixel.
      return window.scrollY > 0 && r.top > -1 && r.top < window.innerHeight;
    });
    assert.ok(seen, 'the linked release is in view');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('release notes say when there are none or they cannot be read', async () => {
    const shows = async (text) => {
      const page = await open('/download/releases/');
      await page.locator('#releases .status', { hasNotText: 'Loading' }).waitFor();
      await expectText(page.locator('#releases'), text);
      await page.close();
    };
    writeFileSync(releasesFile(), JSON.stringify({ releases: [] }));
    await shows('No releases yet.');
    writeFileSync(releasesFile(), JSON.stringify({}));
    await shows('No releases yet.');
    writeFileSync(releasesFile(), '<html>not json');
    await shows('Release notes couldn’t be loaded. Try again later.');
    unlinkSync(releasesFile());
    await shows('Release notes couldn’t be loaded. Try again later.');
  });
});
