// The Vite build of a benchmark page (bench/NAME/): the page's own files over the interface's
// modules and packages, into its own output folder (QUORBELL_BENCH_NAME_OUT, by default
// ../build/bench/bench-NAME). Each page's vite.config.mjs is this with its name; run from ui/
// (whose node_modules it uses):
//   npx vite build --configLoader native --config ../bench/NAME/vite.config.mjs
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../ui');
const uiPackage = path.join(ui, 'package.json');
const fromUi = (file) => import(pathToFileURL(path.join(ui, 'node_modules', file)).href);

/** The build of the page whose vite.config.mjs is at `configUrl` (its import.meta.url). */
export async function benchPageConfig(configUrl) {
  const here = path.dirname(fileURLToPath(configUrl));
  const name = path.basename(here);
  const out =
    process.env[`QUORBELL_BENCH_${name.toUpperCase()}_OUT`] || path.resolve(here, `../../build/bench/bench-${name}`);
  const { svelte, vitePreprocess } = await fromUi('@sveltejs/vite-plugin-svelte/src/index.js');

  // The page's own files sit outside ui/: their bare and "#..." imports are resolved as if
  // imported from ui/, so they reach the same packages and modules as the app.
  const resolveFromUi = {
    name: 'quorbell-bench-resolve-from-ui',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      if (!importer || source.startsWith('.') || source.startsWith('/') || source.startsWith('\0')) return null;
      if (!path.resolve(importer).startsWith(here + path.sep)) return null;
      return this.resolve(source, uiPackage, { ...options, skipSelf: true });
    }
  };

  return {
    root: here,
    base: '/',
    logLevel: 'warn',
    configFile: false,
    plugins: [resolveFromUi, svelte({ configFile: false, preprocess: vitePreprocess() })],
    build: { target: 'es2022', sourcemap: false, outDir: out, emptyOutDir: true, modulePreload: false },
    define: { 'import.meta.env.VITE_QUORBELL_SERVICE_URL': '""' }
  };
}
