import { installZoomLock } from '#frame/zoom-lock.ts';

export const ssr = false;
export const prerender = false;
export const trailingSlash = 'ignore';

if (typeof window !== 'undefined') installZoomLock();
