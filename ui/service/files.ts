// Saving bytes to a file the user picks: the shell's save dialog and file writing inside the
// shell, a browser download outside it or when either shell step fails.

import { isNative } from '#shell/bridge.ts';
import { saveDialog, writeFile, type FileFilter } from '#shell/services.ts';
import type { RequestFn } from './request';

export const DEFAULT_MIME_TYPE = 'application/octet-stream';
export const DOWNLOAD_FAILED_MESSAGE = 'File could not be downloaded. Please try again.';
/** How long the temporary object URL of a browser download stays valid. */
export const OBJECT_URL_LIFETIME_MS = 1000;

export type Bytes = Uint8Array | ArrayBuffer;
export type SaveBytesFn = (fileName: string, bytes: Bytes, mimeType?: string) => Promise<boolean>;

/** The part of the dashboard platform that downloading a stored file needs. */
export interface FileDownloadPlatform {
  request: RequestFn;
  saveBytesToFile: SaveBytesFn;
}

function asUint8Array(bytes: Bytes): Uint8Array<ArrayBuffer> {
  if (!ArrayBuffer.isView(bytes)) return new Uint8Array(bytes);
  // Blob and the bridge take views of plain buffers; anything else is copied into one.
  return bytes.buffer instanceof ArrayBuffer ? (bytes as Uint8Array<ArrayBuffer>) : new Uint8Array(bytes);
}

/** One filter for the name's extension (the text after its last "."), or none. */
export function saveFilters(fileName: string): FileFilter[] {
  const dot = fileName.lastIndexOf('.');
  const extension = dot < 0 ? '' : fileName.slice(dot + 1);
  return extension === '' ? [] : [{ name: extension.toUpperCase(), extensions: [extension] }];
}

function download(fileName: string, bytes: Uint8Array<ArrayBuffer>, mimeType: string): void {
  const url = URL.createObjectURL(new Blob([bytes], { type: mimeType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
  }
}

/** Resolves true when the bytes were written or handed to a download, false when cancelled. */
export async function saveBytesToFile(
  fileName: string,
  bytes: Bytes,
  mimeType: string = DEFAULT_MIME_TYPE
): Promise<boolean> {
  const data = asUint8Array(bytes);
  if (isNative()) {
    try {
      const path = await saveDialog({ defaultPath: fileName, filters: saveFilters(fileName) });
      if (path === null) return false;
      await writeFile(path, data);
      return true;
    } catch {
      // Dialog or write failed: offer the bytes as a download instead.
    }
  }
  download(fileName, data, mimeType);
  return true;
}

/** Fetches a stored file of the service and saves it; resolves like `saveBytesToFile`. */
export async function downloadStoredFile(
  platform: FileDownloadPlatform,
  fileId: string,
  fileName: string
): Promise<boolean> {
  const response = await platform.request(`/app/files/${encodeURIComponent(fileId)}`, { method: 'GET' });
  if (!response.ok) throw new Error(DOWNLOAD_FAILED_MESSAGE);
  const bytes = new Uint8Array(await response.arrayBuffer());
  return platform.saveBytesToFile(fileName, bytes);
}
