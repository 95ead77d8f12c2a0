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

// Under the unit tests, each test file evaluates its modules afresh, and
// lucide-react's main entry (every one of its icons in one file) took a
// quarter of a second of processor time per file. The tests take the few
// icons the front end names from the package's own per-icon entries
// (lucide-react/icons/NAME, the same components); the build keeps the main
// entry, whose unused icons it drops anyway.
function lucideIconsOneByOne() {
  const barrel = readFileSync(new URL('./node_modules/lucide-react/dist/esm/lucide-react.mjs', import.meta.url), 'utf8');
  const fileOf = new Map();
  for (const [, names, file] of barrel.matchAll(/^export \{([^}]*)\} from '\.\/icons\/([^']+)\.mjs';$/gm)) {
    for (const [, name] of names.matchAll(/default as (\w+)/g)) fileOf.set(name, file);
  }
  return {
    name: 'folivane-lucide-icons-one-by-one',
    enforce: 'post',
    transform(code, id) {
      if (id.includes('/node_modules/') || !code.includes('lucide-react')) return null;
      const out = code.replace(/import \{([^}]*)\} from (['"])lucide-react\2;?/g, (whole, list) => {
        const specs = list.split(',').map((s) => s.trim()).filter(Boolean).map((s) => s.split(/\s+as\s+/));
        if (!specs.every(([name]) => fileOf.has(name))) return whole;
        return specs.map(([name, local]) => `import ${local ?? name} from 'lucide-react/icons/${fileOf.get(name)}';`).join(' ');
      });
      return out === code ? null : { code: out, map: null };
    },
  };
}

export default defineConfig({
  plugins: [react(), compileEditorOnLoad(), ...(process.env.VITEST ? [lucideIconsOneByOne()] : [])],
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
    setupFiles: ['./app/testSetup.ts'],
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
