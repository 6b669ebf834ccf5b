import { loadWorkspace } from '#frame/guards.ts';

export const load = loadWorkspace;
