// Starts and stops the real programs the end-to-end tests drive, and the system's Chromium.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const buildDir = process.env.ZQR_BUILD_DIR ?? join(import.meta.dirname, '..', '..', 'build');
export const vaultProgram = join(buildDir, 'host', 'zentrovale-vault');
export const serverProgram = join(buildDir, 'server', 'zentrovale-server');
export const haveVault = existsSync(vaultProgram);
export const haveServer = existsSync(serverProgram);

// Runs a program and resolves with its first stdout line (both programs print their address there).
export function startProgram(program, args, { timeoutMs = 15000, env } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${program} printed no address in ${timeoutMs} ms: ${err}`));
    }, timeoutMs);
    child.stderr.on('data', (d) => (err += d));
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve({ child, line: out.slice(0, nl).trim(), stderr: () => err });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${program} exited (${code}) before printing an address: ${err}`));
    });
  });
}

export async function stopProgram(started) {
  if (!started || started.child.exitCode !== null) return;
  const exited = new Promise((r) => started.child.once('exit', r));
  started.child.kill('SIGTERM');
  const timer = setTimeout(() => started.child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

// The reference service on a free loopback port with a throw-away data folder, when it is built.
export async function startReferenceService() {
  if (!haveServer) return null;
  const data = mkdtempSync(join(tmpdir(), 'zqr-e2e-server-'));
  const started = await startProgram(serverProgram, ['--listen', '127.0.0.1:0', '--data', data]);
  const origin = /https?:\/\/[^\s/]+/.exec(started.line)?.[0];
  if (!origin) throw new Error(`unexpected first line from the service: ${started.line}`);
  return { ...started, origin, data };
}

export async function stopReferenceService(service) {
  if (!service) return;
  await stopProgram(service);
  rmSync(service.data, { recursive: true, force: true });
}

// Debian's Chromium, headless, with a fresh profile; never a downloaded browser.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'zqr-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ZQR_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
    viewport: { width: 1240, height: 820 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const outputDir = join(import.meta.dirname, '..', '..', 'test-output');

// Runs one core command from inside a browser-mode page (with the page's per-launch token), as
// the UI would; answers {ok, value}. Tests use it to set up data the screens then show.
export function callCore(page, command, args = {}) {
  return page.evaluate(
    async ([command, args]) => {
      const token = sessionStorage.getItem('zqr.serveToken');
      const res = await fetch('/_zqr/core', {
        method: 'POST',
        headers: { 'X-Zqr-Token': token, 'Content-Type': 'application/json' },
        body: JSON.stringify({ command, args }),
      });
      return res.json();
    },
    [command, args],
  );
}

// The same, failing the test with the core's message when the command fails.
export async function mustCallCore(page, command, args = {}) {
  const r = await callCore(page, command, args);
  if (!r.ok) throw new Error(`${command} failed: ${JSON.stringify(r.value)}`);
  return r.value;
}
