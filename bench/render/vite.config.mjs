// Builds the render benchmark page: the real reply-rendering modules of the interface, timed in
// the page. Run from ui/ (whose node_modules it uses):
//   npx vite build --configLoader native --config ../bench/render/vite.config.mjs
// QUORBELL_BENCH_RENDER_OUT names the output folder (default ../build/bench/bench-render).
import { benchPageConfig } from '../bench-page.vite.mjs';

export default await benchPageConfig(import.meta.url);
