import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { configDefaults } from 'vitest/config';

// Test files that make jsdom windows of their own.
const OWN_JSDOM = ['engine/ipcScript.test.js'];

// Development: `npm run dev` serves the front end on loopback port 1420 and
// forwards the core's paths to a running `folivane-desktop --http-bridge`
// (FOLIVANE_BRIDGE_URL, for example http://127.0.0.1:43117). Open the page with
// the bridge's "#token=..." appended; the token travels in the request header.
const bridge = process.env.FOLIVANE_BRIDGE_URL || 'http://127.0.0.1:1421';

function toBridge() {
  return {
    target: bridge,
    changeOrigin: true,
    // The bridge accepts only its own origin; the dev server speaks for the page.
    configure(proxy) {
      proxy.on('proxyReq', (req) => req.removeHeader('origin'));
    },
  };
}

// The editor's chunk asks Chromium's script engine to compile all of its
// functions when it loads (a compile hint, at the very top of the file):
// compiled one by one as the editor's first render first called them, they
// held the first page back. The chunk is fetched before a document is
// ready, so the compilation comes before it. The window's engine reads it
// as a comment.
function compileEditorOnLoad() {
  return {
    name: 'folivane-compile-editor-on-load',
    apply: 'build',
    writeBundle(options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk' || chunk.name !== 'EditorFrame') continue;
        const file = join(options.dir, chunk.fileName);
        writeFileSync(file, `//# allFunctionsCalledOnLoad\n${readFileSync(file, 'utf8')}`);
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), compileEditorOnLoad()],
  // The CMake build writes into its own build folder, a person into dist/.
  build: {
    outDir: process.env.FOLIVANE_FRONTEND_OUT || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // Every language file is compiled into the main bundle on purpose (nothing
    // is fetched at run time); its size is watched by bench/frontend, with
    // brotli, not by this raw-size warning.
    chunkSizeWarningLimit: 4096,
  },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    proxy: {
      '/invoke': toBridge(),
      '/events': toBridge(),
      '/host-config.json': toBridge(),
    },
  },
  test: {
    environment: 'jsdom',
    // Generous limits: the suite shares the machine with native builds, and a
    // test that re-imports the whole application can take seconds there.
    testTimeout: 20000,
    include: ['app/**/*.test.{js,ts,tsx}', 'engine/**/*.test.{js,ts,tsx}', 'viewer/**/*.test.{js,ts,tsx}', 'tools/**/*.test.{js,ts,tsx}', 'i18n/**/*.test.{js,ts,tsx}'],
    // Each file runs in a fresh VM context of a long-lived worker: a fresh
    // process per file spent most of the suite's time loading jsdom again.
    // Files that make jsdom windows themselves keep a process each (jsdom's
    // CommonJS dependencies do not load inside a VM context).
    projects: [
      { extends: true, test: { name: 'dom', pool: 'vmForks', exclude: [...configDefaults.exclude, ...OWN_JSDOM] } },
      { test: { name: 'own-jsdom', include: OWN_JSDOM, environment: 'node', testTimeout: 20000 } },
    ],
  },
});
