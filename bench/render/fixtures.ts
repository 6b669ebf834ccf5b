// Deterministic conversation and reply text for the render benchmark: Markdown of the kinds
// agents write (headings, emphasis, links, lists, code, tables, quotes).
import type { ConversationMessage } from '#assistant/render/conversation-layout.ts';
import type { BenchFile } from './state.svelte.ts';

function generator(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ('the call schedule contact meeting follow up reply customer order invoice account '
  + 'number week today tomorrow office team note summary option price delivery address '
  + 'available confirm request update message calendar slot morning afternoon quote').split(' ');

type Random = () => number;
const pick = <T>(random: Random, list: readonly T[]): T => list[Math.floor(random() * list.length)];

function sentence(random: Random): string {
  const n = 6 + Math.floor(random() * 12);
  const words: string[] = [];
  for (let i = 0; i < n; i++) {
    let word = pick(random, WORDS);
    const r = random();
    if (r < 0.05) word = `**${word}**`;
    else if (r < 0.09) word = `*${word}*`;
    else if (r < 0.12) word = `\`${word}_id\``;
    else if (r < 0.14) word = `[${word}](https://example.com/${word})`;
    words.push(word);
  }
  const text = words.join(' ');
  return text.charAt(0).toUpperCase() + text.slice(1) + '.';
}

function paragraph(random: Random): string {
  const n = 2 + Math.floor(random() * 3);
  return Array.from({ length: n }, () => sentence(random)).join(' ');
}

function block(random: Random): string {
  const r = random();
  if (r < 0.45) return paragraph(random);
  if (r < 0.6) return Array.from({ length: 3 + Math.floor(random() * 3) }, () => `- ${sentence(random)}`).join('\n');
  if (r < 0.68) return Array.from({ length: 3 }, (_, i) => `${i + 1}. ${sentence(random)}`).join('\n');
  if (r < 0.76) return `### ${sentence(random).slice(0, 40)}`;
  if (r < 0.84) {
    const lines = Array.from({ length: 4 }, (_, i) => `  const ${pick(random, WORDS)}${i} = lookup("${pick(random, WORDS)}", ${i});`);
    return '```ts\nfunction example() {\n' + lines.join('\n') + '\n}\n```';
  }
  if (r < 0.92) {
    const rows = Array.from({ length: 3 }, () => `| ${pick(random, WORDS)} | ${Math.floor(random() * 1000)} | ${pick(random, WORDS)} |`);
    return ['| item | count | state |', '|---|---:|---|', ...rows].join('\n');
  }
  return `> ${paragraph(random)}`;
}

/** Markdown of about `chars` characters, cut at a block boundary. */
export function markdownOf(chars: number, seed: number): string {
  const random = generator(seed);
  let text = '';
  while (text.length < chars) text += (text ? '\n\n' : '') + block(random);
  return text;
}

/** A reply of exactly `chars` characters. */
export function replyOf(chars: number, seed: number): string {
  return markdownOf(chars, seed).slice(0, chars);
}

/** `count` messages, user and assistant in turn, with some attachments and web sources. */
export function conversationOf(count: number, seed: number): { messages: ConversationMessage[]; files: Record<string, BenchFile> } {
  const random = generator(seed);
  const messages: ConversationMessage[] = [];
  const files: Record<string, BenchFile> = {};
  for (let i = 0; messages.length < count; i++) {
    const request = `r${i}`;
    const attachments: string[] = [];
    if (random() < 0.1) {
      const id = `f${i}`;
      files[id] = { id, name: `${pick(random, WORDS)}-${i}.pdf` };
      attachments.push(id);
    }
    messages.push({ id: `${request}-user`, role: 'user', text: sentence(random) + (random() < 0.3 ? ' ' + sentence(random) : ''), attachments });
    if (messages.length >= count) break;
    const sources = random() < 0.2 ? [`https://news.${pick(random, WORDS)}.co.uk/a/${i}`, `https://www.${pick(random, WORDS)}.com/${i}`] : undefined;
    messages.push({ id: `${request}-assistant`, role: 'assistant', text: markdownOf(200 + Math.floor(random() * 900), seed * 7919 + i), sources });
  }
  return { messages, files };
}
