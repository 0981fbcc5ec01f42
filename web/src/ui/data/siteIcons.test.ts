import { afterEach, describe, expect, it } from 'vitest';
import { installIconFetcher, setSiteIconsOn, siteIconFor } from './siteIcons';

function deferredFetcher() {
  const asked: string[] = [];
  const answers = new Map<string, { ok: (v: string | null) => void; fail: () => void }>();
  const fetcher = (host: string) =>
    new Promise<string | null>((ok, fail) => {
      asked.push(host);
      answers.set(host, { ok, fail: () => fail(new Error('offline')) });
    });
  return { asked, answers, fetcher };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('site-icon cache', () => {
  afterEach(() => {
    installIconFetcher(null);
    localStorage.clear();
  });

  it('asks for twenty hosts four at a time, in arrival order', async () => {
    const f = deferredFetcher();
    installIconFetcher(f.fetcher);
    const hosts = Array.from({ length: 20 }, (_, i) => `h${i}.example`);
    for (const h of hosts) siteIconFor(h);
    expect(f.asked).toEqual(hosts.slice(0, 4));
    f.answers.get('h0.example')!.ok('data:a');
    f.answers.get('h1.example')!.ok(null);
    await settle();
    expect(f.asked).toEqual(hosts.slice(0, 6));
    expect(siteIconFor('h0.example')).toBe('data:a');
  });

  it('never asks twice for a known answer, "none" included, but asks again after a failure', async () => {
    const f = deferredFetcher();
    installIconFetcher(f.fetcher);
    siteIconFor('a.example');
    siteIconFor('b.example');
    siteIconFor('a.example');
    expect(f.asked).toEqual(['a.example', 'b.example']);
    f.answers.get('a.example')!.ok(null);
    f.answers.get('b.example')!.fail();
    await settle();
    expect(siteIconFor('a.example')).toBeNull();
    siteIconFor('b.example');
    expect(f.asked).toEqual(['a.example', 'b.example', 'b.example']);
  });

  it('switched off or without a fetcher shows nothing; switching on shows known logos without asking', async () => {
    const f = deferredFetcher();
    installIconFetcher(f.fetcher);
    siteIconFor('a.example');
    f.answers.get('a.example')!.ok('data:a');
    await settle();
    setSiteIconsOn(false);
    expect(siteIconFor('a.example')).toBeNull();
    setSiteIconsOn(true);
    expect(siteIconFor('a.example')).toBe('data:a');
    expect(f.asked).toEqual(['a.example']);
    installIconFetcher(null);
    expect(siteIconFor('a.example')).toBeNull();
  });
});
