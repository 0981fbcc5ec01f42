// Builds the unpacked extension with the web UI's toolchain: type-checks with tsc, bundles each
// script with Vite (content scripts cannot be modules, so every script is one IIFE), and copies
// the manifest and the popup page. Usage: node extension/build.mjs OUT_DIR
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';

const here = import.meta.dirname;
const web = join(here, '..', 'web');
const out = resolve(process.argv[2] ?? join(here, 'dist'));
const require = createRequire(join(web, 'package.json'));
const { build } = await import(require.resolve('vite'));

execFileSync(process.execPath, [require.resolve('typescript/bin/tsc'), '-p', join(here, 'tsconfig.json')], { stdio: 'inherit' });
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
for (const name of ['background', 'content', 'popup']) {
  await build({
    configFile: false,
    logLevel: 'warn',
    root: here,
    build: {
      outDir: out,
      emptyOutDir: false,
      minify: false,
      lib: { entry: join(here, 'src', `${name}.ts`), formats: ['iife'], name: `zentrovale_${name}`, fileName: () => `${name}.js` },
    },
  });
}
copyFileSync(join(here, 'manifest.json'), join(out, 'manifest.json'));
copyFileSync(join(here, 'popup.html'), join(out, 'popup.html'));
