import { loadSignInLayout } from '#frame/guards.ts';

export const load = loadSignInLayout;
