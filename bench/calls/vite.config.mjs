// Builds the call log benchmark page: the interface's own call history, timed in
// the page. Run from ui/ (whose node_modules it uses):
//   npx vite build --configLoader native --config ../bench/calls/vite.config.mjs
// QUORBELL_BENCH_CALLS_OUT names the output folder (default ../build/bench/bench-calls).
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, '../../ui');
const uiPackage = path.join(ui, 'package.json');
const out = process.env.QUORBELL_BENCH_CALLS_OUT || path.resolve(here, '../../build/bench/bench-calls');

const fromUi = (file) => import(pathToFileURL(path.join(ui, 'node_modules', file)).href);
const { svelte, vitePreprocess } = await fromUi('@sveltejs/vite-plugin-svelte/src/index.js');

// The page's own files sit outside ui/: their bare and "#..." imports are resolved as if imported
// from ui/, so they reach the same packages and modules as the app.
const resolveFromUi = {
  name: 'quorbell-bench-resolve-from-ui',
  enforce: 'pre',
  async resolveId(source, importer, options) {
    if (!importer || source.startsWith('.') || source.startsWith('/') || source.startsWith('\0')) return null;
    if (!path.resolve(importer).startsWith(here + path.sep)) return null;
    return this.resolve(source, uiPackage, { ...options, skipSelf: true });
  }
};

export default {
  root: here,
  base: '/',
  logLevel: 'warn',
  configFile: false,
  plugins: [resolveFromUi, svelte({ configFile: false, preprocess: vitePreprocess() })],
  build: { target: 'es2022', sourcemap: false, outDir: out, emptyOutDir: true, modulePreload: false },
  define: { 'import.meta.env.VITE_QUORBELL_SERVICE_URL': '""' }
};
