import { entryRedirect } from '#frame/guards.ts';

export const load = entryRedirect;
