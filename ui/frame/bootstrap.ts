// The workspace bootstrap: the answer of GET /app/bootstrap, the page data of every workspace
// route.

export interface BootstrapUser {
  id: string;
  name: string;
  email: string;
  image: string | null;
}

export interface Usage {
  includedMinutes: number;
  usedMinutes: number;
  periodStart?: string;
  periodEnd?: string;
}

export interface StoredDocument {
  value: unknown;
  version: number;
}

export interface BootstrapData {
  user: BootstrapUser;
  googleConnected: boolean;
  usage: Usage;
  dashboard: Record<string, StoredDocument>;
}

export const DEFAULT_INCLUDED_MINUTES = 150;

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** The `usage` of page data, with the defaults for absent numbers; null when there is none. */
export function usageOf(data: Record<string, unknown> | null | undefined): Usage | null {
  const usage = data?.usage;
  if (typeof usage !== 'object' || usage === null) return null;
  const { includedMinutes, usedMinutes, periodStart, periodEnd } = usage as Record<string, unknown>;
  return {
    includedMinutes: numberOr(includedMinutes, DEFAULT_INCLUDED_MINUTES),
    usedMinutes: numberOr(usedMinutes, 0),
    ...(typeof periodStart === 'string' ? { periodStart } : {}),
    ...(typeof periodEnd === 'string' ? { periodEnd } : {})
  };
}
