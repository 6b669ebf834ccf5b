// Addresses of the Quorbell service. The configured base URL is normalised once, when the module
// is first imported.

import { DEFAULT_SERVICE_ORIGIN, SERVICE_BASE_URL_RAW } from '#config';

/** Trims white space and every trailing "/"; a value that ends up empty gives `fallback`. */
export function normaliseBaseUrl(raw: string, fallback: string): string {
  const base = raw.trim().replace(/\/+$/, '');
  return base === '' ? fallback : base;
}

/** The origin of `base` (scheme, host, port), or `base` itself when it does not parse as a URL. */
export function originOf(base: string): string {
  try {
    const { origin } = new URL(base);
    return origin === 'null' ? base : origin;
  } catch {
    return base;
  }
}

/** Absolute http(s) URLs pass unchanged; anything else is a path below `base`. */
export function resolveServiceUrl(base: string, pathOrUrl: string): string {
  if (/^https?:\/\//i.test(pathOrUrl)) return pathOrUrl;
  return base + (pathOrUrl.startsWith('/') ? pathOrUrl : `/${pathOrUrl}`);
}

export const SERVICE_BASE_URL: string = normaliseBaseUrl(SERVICE_BASE_URL_RAW, DEFAULT_SERVICE_ORIGIN);

/** The service's origin, under which its public pages (terms, privacy, pricing, ...) live. */
export const SERVICE_ORIGIN: string = originOf(SERVICE_BASE_URL);

/** The absolute URL of a service path (with or without its leading "/") or of an absolute URL. */
export function serviceUrl(pathOrUrl: string): string {
  return resolveServiceUrl(SERVICE_BASE_URL, pathOrUrl);
}

/** The address of a public page of the service, as shown in a link. */
export function publicUrl(path: string): string {
  return SERVICE_ORIGIN + (path.startsWith('/') ? path : `/${path}`);
}
