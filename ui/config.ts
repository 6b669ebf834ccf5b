// Settings fixed at build time. Each one is read from a Vite environment variable when the
// interface is built (see README, "Build settings"); the defaults point at the local service.

const env = import.meta.env;

function setting(value: unknown, fallback: string): string {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

/** The service base URL before normalisation (the service client normalises it once). */
export const SERVICE_BASE_URL_RAW: string = setting(env.VITE_QUORBELL_SERVICE_URL, 'http://127.0.0.1:8731');
/** The origin used when the configured base URL normalises to nothing. */
export const DEFAULT_SERVICE_ORIGIN = 'http://127.0.0.1:8731';
/** The public web site (terms, privacy, pricing, download). */
export const PUBLIC_SITE_URL: string = setting(env.VITE_QUORBELL_PUBLIC_URL, 'http://127.0.0.1:8731');
