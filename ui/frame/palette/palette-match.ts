// Matching and ranking in the command palette. Typed text is matched fuzzily against each entry's
// label and, a little weaker, its other words; a label that starts with the text, or has a word
// that does, comes first. Calls come from the service's full-text search and follow the
// workspace's own entries in the service's order. A loose match is listed only when nothing
// matches much better.

import fuzzysort from 'fuzzysort';
import { KIND_ORDER, type PaletteItem } from './palette-items';

/** Entries scoring below this (on fuzzysort's 0 to 1 scale) are not shown... */
export const MATCH_THRESHOLD = 0.2;
/** ...nor those scoring below this share of the best match: a loose match hides behind a close one. */
export const RELATIVE_THRESHOLD = 0.5;
/** A match in the other words counts this much of a label match. */
export const KEYWORD_WEIGHT = 0.9;
/** Added for a label that starts with the text, and half of it for a word of the label that does. */
export const PREFIX_BONUS = 0.2;
/** At most this many entries are listed. */
export const RESULT_LIMIT = 50;
/** Entries of each kind listed before anything is typed. */
export const IDLE_PER_KIND = 6;

export interface RankedItem {
  item: PaletteItem;
  /** Indexes of the label's characters that matched, for highlighting. */
  matched: readonly number[];
}

const kindRank = (item: PaletteItem) => KIND_ORDER.indexOf(item.kind);

function prefixBonus(label: string, query: string): number {
  const text = label.toLowerCase();
  if (text.startsWith(query)) return PREFIX_BONUS;
  return text.split(/[\s\-·,/]+/).some((word) => word.startsWith(query)) ? PREFIX_BONUS / 2 : 0;
}

/** The entries to list for `query`: every local match by rank, then the calls. */
export function rankItems(
  items: readonly PaletteItem[],
  query: string,
  calls: readonly PaletteItem[] = [],
  limit = RESULT_LIMIT
): RankedItem[] {
  const text = query.trim().toLowerCase();
  if (text === '') {
    const counts = new Map<string, number>();
    const idle = items.filter((item) => {
      const count = counts.get(item.kind) ?? 0;
      counts.set(item.kind, count + 1);
      return count < IDLE_PER_KIND;
    });
    return [...idle]
      .sort((a, b) => kindRank(a) - kindRank(b))
      .slice(0, limit)
      .map((item) => ({ item, matched: [] }));
  }

  const results = fuzzysort.go(text, items, {
    keys: ['label', (item: PaletteItem) => item.keywords ?? ''],
    threshold: 0,
    limit: 0
  });
  const scored = results
    .map((result) => {
      const [label, keywords] = result;
      const score = Math.max(label?.score ?? 0, (keywords?.score ?? 0) * KEYWORD_WEIGHT);
      return {
        item: result.obj,
        matched: label && label.score > 0 ? [...label.indexes] : [],
        score: score + (label && label.score > 0 ? prefixBonus(result.obj.label, text) : 0)
      };
    })
    .filter(({ score }) => score >= MATCH_THRESHOLD);
  const best = Math.max(0, ...scored.map(({ score }) => score));
  const ranked = scored
    .filter(({ score }) => score >= best * RELATIVE_THRESHOLD)
    .sort(
      (a, b) => b.score - a.score || kindRank(a.item) - kindRank(b.item) || a.item.label.localeCompare(b.item.label)
    );
  const shown = new Set(ranked.map(({ item }) => item.id));
  const found: RankedItem[] = [];
  for (const item of calls) {
    if (shown.has(item.id)) continue;
    shown.add(item.id);
    found.push({ item, matched: [] });
  }
  return [...ranked.map(({ item, matched }) => ({ item, matched })), ...found].slice(0, limit);
}

/** The label cut into plain and matched runs, for drawing the highlight. */
export function highlightRuns(label: string, matched: readonly number[]): { text: string; matched: boolean }[] {
  const marks = new Set(matched);
  const runs: { text: string; matched: boolean }[] = [];
  for (let i = 0; i < label.length; i++) {
    const mark = marks.has(i);
    const last = runs.at(-1);
    if (last && last.matched === mark) last.text += label[i];
    else runs.push({ text: label[i], matched: mark });
  }
  return runs;
}

/** The next option when moving by `step` through `count` options (cyclic); -1 when there are none. */
export function movedIndex(current: number, step: number, count: number): number {
  if (count === 0) return -1;
  if (current < 0) return step > 0 ? 0 : count - 1;
  return (((current + step) % count) + count) % count;
}
