import { workspaceIndexRedirect } from '#frame/guards.ts';

export const load = workspaceIndexRedirect;
