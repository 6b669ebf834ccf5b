// Builds the call log benchmark page: the interface's own call history, timed in
// the page. Run from ui/ (whose node_modules it uses):
//   npx vite build --configLoader native --config ../bench/calls/vite.config.mjs
// QUORBELL_BENCH_CALLS_OUT names the output folder (default ../build/bench/bench-calls).
import { benchPageConfig } from '../bench-page.vite.mjs';

export default await benchPageConfig(import.meta.url);
