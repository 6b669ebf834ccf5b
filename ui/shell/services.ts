// Typed calls of the shell's dialog, file and opener services.

import { invoke } from './bridge';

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
