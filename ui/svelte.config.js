import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

const out = process.env.QUORBELL_UI_OUT || 'build';

// The interface's folders outside routes/ (named by the "imports" map of package.json) are
// type-checked like the routes; paths are relative to .svelte-kit/.
const sourceFolders = [
  'shell',
  'service',
  'auth',
  'frame',
  'repository',
  'telephony',
  'calls',
  'assistant',
  'settings',
  'assets'
];

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
    files: {
      routes: 'routes',
      lib: 'lib',
      appTemplate: 'app.html',
      errorTemplate: 'error.html',
      assets: 'static',
      hooks: { client: 'frame/hooks.client', server: 'hooks.server', universal: 'hooks' },
      params: 'params',
      serviceWorker: 'service-worker'
    },
    paths: { relative: false },
    // A fixed version name keeps two builds of the same sources byte-identical.
    version: { name: '1.0.0', pollInterval: 0 },
    output: { bundleStrategy: 'split' },
    typescript: {
      config(tsconfig) {
        tsconfig.include.push(
          '../config.ts',
          ...sourceFolders.flatMap((dir) => [`../${dir}/**/*.ts`, `../${dir}/**/*.svelte`])
        );
      }
    },
    inlineStyleThreshold: 0
  }
};

export default config;
