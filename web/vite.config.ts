import { execSync } from 'node:child_process';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The build id the version label shows: a short source revision, fixed at build time.
function buildId(): string {
  if (process.env.ZQR_BUILD_ID) return process.env.ZQR_BUILD_ID;
  try {
    return execSync('git rev-parse --short HEAD', { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  } catch {
    return 'dev';
  }
}

export default defineConfig({
  plugins: [react()],
  define: { __BUILD_ID__: JSON.stringify(buildId()) },
  build: {
    // The desktop host compiles this folder into the program; CMake points it into the build tree.
    outDir: process.env.ZQR_WEB_OUT ?? 'dist',
    emptyOutDir: true,
    // No inline scripts or data: URLs for scripts: the content security policy forbids them.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
