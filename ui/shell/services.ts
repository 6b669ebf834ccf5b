// Typed calls of the shell's services: dialogs, files, the URL opener, deep links and the
// Google loopback receiver.

import { BridgeError, invoke, listen, type UnlistenFn } from './bridge';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  defaultPath: string;
  filters: FileFilter[];
}

/** Shows the save dialog; resolves with the chosen absolute path, or null when cancelled. */
export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  const path = await invoke('plugin:dialog|save', { options });
  return typeof path === 'string' && path !== '' ? path : null;
}

/** Creates or replaces the file at `path` (it must be in the shell's allowed scope). */
export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
  await invoke('plugin:fs|write_file', bytes, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({}) }
  });
}

/** Opens an http, https, mailto or tel URL with the system's default handler. */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}

/** What the loopback receiver hands back: the authorization code and the redirect URI it used. */
export interface GoogleLoopbackCallback {
  code: string;
  redirect_uri: string;
}

/**
 * Opens Google's consent page in the system browser and waits on 127.0.0.1 for its redirect.
 * Rejects with the shell's error string (for example "Google sign-in error: access_denied").
 */
export async function googleOAuthLoopback(clientId: string, codeChallenge: string): Promise<GoogleLoopbackCallback> {
  const result = await invoke<Partial<GoogleLoopbackCallback> | null>('google_oauth_loopback', {
    clientId,
    codeChallenge
  });
  if (!result || typeof result.code !== 'string' || typeof result.redirect_uri !== 'string') {
    throw new BridgeError('google_oauth_loopback: unexpected answer');
  }
  return { code: result.code, redirect_uri: result.redirect_uri };
}

export const DEEP_LINK_EVENT = 'deep-link://new-url';

function urlList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

/** The deep-link URLs that started the application (empty when there were none). */
export async function startupDeepLinks(): Promise<string[]> {
  return urlList(await invoke('plugin:deep-link|get_current'));
}

/** Calls `handler` with each list of deep-link URLs the system opens while the app runs. */
export function onDeepLinks(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<unknown>(DEEP_LINK_EVENT, (event) => handler(urlList(event.payload)));
}
