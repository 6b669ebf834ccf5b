// Call log benchmark page. Times, in this page, with the interface's own call history
// (CallHistory.svelte and its state): opening a history whose first page holds CALLS calls,
// from mounting to the rows being in the document (only those near the view are drawn), to the
// layout that follows (forced by reading geometry), then to the next animation frame; and
// scrolling it to the end one view at a time. The stand-in service answers at once, so the time is the client's.
// Logs one line, `QB-CALLS {json}`, on the console.
import { flushSync, mount } from 'svelte';
import CallsBench from './CallsBench.svelte';
import { callPage } from './fixtures.ts';
import { bench } from './state.svelte.ts';

const CALLS = 1000;
const RUNS = 7; // after one warm-up run

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const round = (n: number) => Math.round(n * 1000) / 1000;
const rows = () => document.querySelectorAll('#app [data-call-id]').length;
/** The number of calls the list holds: its rows carry it, however many of them are drawn. */
const listed = () => Number(document.querySelector('#app li[aria-setsize]')?.getAttribute('aria-setsize') ?? 0);

function forceLayout(): number {
  const app = document.getElementById('app')!;
  const last = app.querySelector('li:last-child [data-call-id]');
  return app.scrollHeight + (last ? last.getBoundingClientRect().bottom : 0);
}

/** Resolves once the list holds `count` calls and its rows are in the document: reading the
 *  answer's body takes a task. */
function drawn(count: number): Promise<void> {
  const app = document.getElementById('app')!;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error(`the list held ${listed()} of ${count} calls (${rows()} drawn) after 30 s`));
    }, 30_000);
    const observer = new MutationObserver(() => {
      if (listed() < count || rows() === 0) return;
      observer.disconnect();
      clearTimeout(timer);
      resolve();
    });
    observer.observe(app, { childList: true, subtree: true });
  });
}

async function measure() {
  bench.page = callPage(CALLS);
  const runs: { drawn: number; layout: number; frame: number }[] = [];
  for (let run = 0; run <= RUNS; run++) {
    bench.run = 0;
    flushSync();
    await frame();
    await frame();
    const start = performance.now();
    const shown = drawn(CALLS);
    bench.run = run + 1;
    flushSync();
    await shown;
    const built = performance.now();
    forceLayout();
    const laidOut = performance.now();
    await frame();
    const framed = performance.now();
    if (run > 0) runs.push({ drawn: round(built - start), layout: round(laidOut - start), frame: round(framed - start) });
  }
  const sorted = (key: 'drawn' | 'layout' | 'frame') => runs.map((r) => r[key]).sort((a, b) => a - b);
  return { calls: CALLS, rows_drawn: rows(), runs, median_drawn_ms: sorted('drawn')[RUNS >> 1], median_layout_ms: sorted('layout')[RUNS >> 1], median_frame_ms: sorted('frame')[RUNS >> 1] };
}

const PAGE = 25;

/** With CALLS − PAGE calls drawn, the press of "Load earlier calls" up to the layout of all. */
async function measureEarlier() {
  bench.page = callPage(CALLS - PAGE, 0, 'cursor');
  bench.earlier = callPage(PAGE, CALLS - PAGE);
  const runs: number[] = [];
  for (let run = 0; run <= RUNS; run++) {
    bench.run = 0;
    flushSync();
    await frame();
    const opened = drawn(CALLS - PAGE);
    bench.run = run + 1;
    flushSync();
    await opened;
    forceLayout();
    await frame();
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Load earlier calls');
    if (!button) throw new Error('no "Load earlier calls" button');
    const appended = drawn(CALLS);
    const start = performance.now();
    button.click();
    await appended;
    forceLayout();
    if (run > 0) runs.push(round(performance.now() - start));
  }
  return { before: CALLS - PAGE, appended: PAGE, runs, median_ms: [...runs].sort((a, b) => a - b)[RUNS >> 1] };
}

/**
 * With CALLS calls open, scrolling from the top to the end one view at a time: per step, from the
 * scroll to the layout of the rows drawn for the new view (the scroll's event handled at once).
 */
async function measureScroll() {
  bench.page = callPage(CALLS);
  bench.run = 0;
  flushSync();
  await frame();
  const opened = drawn(CALLS);
  bench.run = 1;
  flushSync();
  await opened;
  await frame();
  const app = document.getElementById('app')!;
  const steps: number[] = [];
  while (app.scrollTop + app.clientHeight < app.scrollHeight - 1) {
    const start = performance.now();
    app.scrollTop += app.clientHeight;
    app.dispatchEvent(new Event('scroll'));
    flushSync();
    forceLayout();
    steps.push(round(performance.now() - start));
    await frame();
  }
  const last = document.querySelector('#app li[aria-posinset]:last-child')?.getAttribute('aria-posinset');
  if (last !== String(CALLS)) throw new Error(`scrolled to the end, the last row drawn is ${last}, not ${CALLS}`);
  const sorted = [...steps].sort((a, b) => a - b);
  return {
    steps: steps.length,
    median_ms: sorted[sorted.length >> 1],
    p95_ms: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))],
    max_ms: sorted.at(-1)
  };
}

async function main() {
  mount(CallsBench, { target: document.getElementById('app')!, props: { bench } });
  await frame();
  const result: Record<string, unknown> = { agent: navigator.userAgent, viewport: [innerWidth, innerHeight] };
  try {
    result.open = await measure();
    result.earlier = await measureEarlier();
    result.scroll = await measureScroll();
  } catch (error) {
    result.error = String(error instanceof Error ? (error.stack ?? error.message) : error);
  }
  console.log('QB-CALLS ' + JSON.stringify(result));
}

void main();
