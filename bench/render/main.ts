// Render benchmark page. Times, in this page, with the interface's own rendering code:
//  list:   opening a conversation of LIST_MESSAGES messages in an empty thread, up to the layout
//          that follows (forced by reading geometry), then up to the next animation frame;
//  earlier: with the thread open, scrolling to the top of what is drawn: each step of earlier
//          messages drawn above, with the reader's place kept, up to the layout that follows;
//  stream: a REPLY_CHARS-character Markdown reply growing by STEP_CHARS characters, as the newest
//          reply of a conversation of LIST_MESSAGES messages reloaded whole on every step: each
//          step's re-render and layout.
// Logs one line, `QB-RENDER {json}`, on the console.
import { flushSync, mount } from 'svelte';
import Thread from './Thread.svelte';
import { bench } from './state.svelte.ts';
import { conversationOf, replyOf } from './fixtures.ts';
import { renderReply } from '#assistant/render/markdown.ts';

const LIST_MESSAGES = 2000;
const LIST_RUNS = 5; // after one warm-up run
const REPLY_CHARS = 20_000;
const STEP_CHARS = 200;
const STREAM_PASSES = 3; // after one warm-up pass

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const thread = () => document.querySelector<HTMLElement>('[data-bench-thread]')!;

/** Reads geometry, which makes the engine finish style and layout of everything drawn. */
function forceLayout(): number {
  const list = thread();
  const height = list.scrollHeight;
  const last = list.querySelector('.messages > li:last-child');
  return height + (last ? last.getBoundingClientRect().bottom : 0);
}

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const low = Math.floor(at);
  const high = Math.ceil(at);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - low);
}

/** The smallest step performance.now() takes here. */
function timerResolution(): number {
  let smallest = Infinity;
  for (let i = 0; i < 50; i++) {
    const start = performance.now();
    let next = start;
    while (next === start) next = performance.now();
    smallest = Math.min(smallest, next - start);
  }
  return smallest;
}

const round = (n: number) => Math.round(n * 1000) / 1000;

async function clear() {
  bench.conversation++;
  bench.messages = [];
  bench.activeId = '';
  bench.busy = false;
  flushSync();
  forceLayout();
  await frame();
  await frame();
}

async function measureList() {
  const { messages, files } = conversationOf(LIST_MESSAGES, 1);
  const runs: { layout: number; frame: number; height: number }[] = [];
  for (let run = 0; run <= LIST_RUNS; run++) {
    await clear();
    bench.files = files;
    const start = performance.now();
    bench.messages = messages;
    flushSync();
    const height = forceLayout();
    const laidOut = performance.now();
    await frame();
    const framed = performance.now();
    if (run > 0) runs.push({ layout: round(laidOut - start), frame: round(framed - start), height: Math.round(height) });
  }
  const count = thread().querySelectorAll('.messages > li').length;
  const earlier = await measureEarlier();
  // The share of Markdown and sanitising alone: renderReply over every reply, without the page.
  const texts = messages.filter((m) => m.role === 'assistant').map((m) => m.text);
  const markdownRuns: number[] = [];
  for (let run = 0; run <= LIST_RUNS; run++) {
    const start = performance.now();
    for (const text of texts) renderReply(text);
    if (run > 0) markdownRuns.push(performance.now() - start);
  }
  const layouts = runs.map((r) => r.layout);
  const frames = runs.map((r) => r.frame);
  return {
    messages: messages.length,
    drawn: count,
    earlier,
    characters: messages.reduce((sum, m) => sum + m.text.length, 0),
    median_ms: round(quantile(layouts, 0.5)),
    median_frame_ms: round(quantile(frames, 0.5)),
    median_render_reply_only_ms: round(quantile(markdownRuns, 0.5)),
    runs
  };
}

const EARLIER_STEPS = 20;

/** Steps of earlier messages drawn as the reader reaches the top, in the thread drawn last. */
async function measureEarlier() {
  const list = thread();
  await frame();
  await frame();
  const startedAtEnd = list.scrollHeight - list.scrollTop - list.clientHeight;
  const steps: number[] = [];
  let moved = 0;
  for (let step = 0; step < EARLIER_STEPS; step++) {
    const before = list.querySelectorAll('.messages > li').length;
    const anchor = list.querySelector('.messages > li')!;
    list.scrollTop = 0;
    const top = anchor.getBoundingClientRect().top;
    const start = performance.now();
    list.dispatchEvent(new Event('scroll'));
    forceLayout();
    steps.push(performance.now() - start);
    moved = Math.max(moved, Math.abs(anchor.getBoundingClientRect().top - top));
    if (list.querySelectorAll('.messages > li').length <= before) throw new Error('scrolling to the top drew no earlier messages');
    await frame();
  }
  return {
    steps: steps.length,
    drawn_after: list.querySelectorAll('.messages > li').length,
    median_ms: round(quantile(steps, 0.5)),
    p95_ms: round(quantile(steps, 0.95)),
    max_anchor_shift_px: round(moved),
    opened_px_from_end: Math.round(startedAtEnd)
  };
}

async function measureStream() {
  const reply = replyOf(REPLY_CHARS, 2);
  const user = { id: 'live-user', role: 'user' as const, text: 'Write the full summary, please.' };
  // The reply is the newest message of a long conversation, and every load hands the whole
  // conversation down again, in new objects, as reloading it from the service does.
  const { messages: history, files } = conversationOf(LIST_MESSAGES - 2, 3);
  const reloaded = (text: string) => [...history.map((m) => ({ ...m })), { ...user }, { id: 'live-assistant', role: 'assistant' as const, text }];
  const steps: number[] = [];
  const markdownSteps: number[] = [];
  let tokens = 0;
  for (let pass = 0; pass <= STREAM_PASSES; pass++) {
    await clear();
    bench.activeId = 'live';
    bench.busy = true;
    bench.files = files;
    bench.messages = [...history, user];
    flushSync();
    forceLayout();
    await frame();
    for (let end = STEP_CHARS; end <= reply.length; end += STEP_CHARS) {
      const start = performance.now();
      bench.messages = reloaded(reply.slice(0, end));
      flushSync();
      forceLayout();
      const elapsed = performance.now() - start;
      if (pass > 0) {
        steps.push(elapsed);
        const alone = performance.now();
        renderReply(reply.slice(0, end));
        markdownSteps.push(performance.now() - alone);
      }
      await frame();
    }
    tokens = thread().querySelectorAll('.stream-token').length;
  }
  return {
    reply_chars: reply.length,
    step_chars: STEP_CHARS,
    steps: steps.length,
    passes: STREAM_PASSES,
    median_ms: round(quantile(steps, 0.5)),
    p95_ms: round(quantile(steps, 0.95)),
    mean_ms: round(steps.reduce((a, b) => a + b, 0) / steps.length),
    max_ms: round(Math.max(...steps)),
    render_reply_only_median_ms: round(quantile(markdownSteps, 0.5)),
    render_reply_only_p95_ms: round(quantile(markdownSteps, 0.95)),
    last_step_fade_tokens: tokens,
    rendered_chars: thread().querySelector('.messages > li:last-child .markdown')?.textContent?.length ?? 0
  };
}

async function main() {
  mount(Thread, { target: document.getElementById('app')!, props: { bench } });
  await frame();
  await frame();
  const result: Record<string, unknown> = {
    agent: navigator.userAgent,
    viewport: [innerWidth, innerHeight],
    timer_resolution_ms: round(timerResolution())
  };
  try {
    result.list = await measureList();
    result.stream = await measureStream();
  } catch (error) {
    result.error = String(error instanceof Error ? error.stack ?? error.message : error);
  }
  console.log('QB-RENDER ' + JSON.stringify(result));
}

void main();
