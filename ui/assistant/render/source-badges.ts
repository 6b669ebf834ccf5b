// The badge row of a reply: its first web sources, each labelled with the site it came from.

import { getDomain } from 'tldts-icann';

export const SOURCE_BADGES_MAX = 2;

export interface SourceBadge {
  href: string;
  label: string;
}

/**
 * The site label of a web URL: its registrable domain under the ICANN section of the Public
 * Suffix List ("news.example.co.uk" -> "example.co.uk"), or its host name for an IP address or a
 * host without one. Null for anything that is not an http or https URL.
 */
export function sourceLabel(url: string): string | null {
  if (!URL.canParse(url)) return null;
  const { protocol, hostname } = new URL(url);
  if ((protocol !== 'https:' && protocol !== 'http:') || hostname === '') return null;
  return getDomain(hostname, { extractHostname: false }) ?? hostname;
}

/**
 * Badges for at most the first two sources; a source that is not a web URL gets none, and a
 * source cited again is counted once.
 */
export function sourceBadges(sources: readonly string[] | undefined): SourceBadge[] {
  const badges: SourceBadge[] = [];
  for (const href of [...new Set(sources ?? [])].slice(0, SOURCE_BADGES_MAX)) {
    const label = sourceLabel(href);
    if (label !== null) badges.push({ href, label });
  }
  return badges;
}
