// How a stored or chosen file is shown and which files the knowledge upload takes.

import { extensionOf, isImageName, MAX_FILE_BYTES, DOCUMENT_EXTENSIONS } from '#assistant/conversation/attachments.ts';

export const BAD_UPLOAD_SIZE = 'Choose a non-empty file up to 10 MB.';
export const UNSUPPORTED_TYPE = 'Unsupported file type.';

export function isDocumentName(name: string): boolean {
  return (DOCUMENT_EXTENSIONS as readonly string[]).includes(extensionOf(name));
}

/** Why the knowledge upload refuses a file, or null when it takes it. */
export function uploadProblem(file: { name: string; size: number }): string | null {
  if (file.size <= 0 || file.size > MAX_FILE_BYTES) return BAD_UPLOAD_SIZE;
  if (!isDocumentName(file.name)) return UNSUPPORTED_TYPE;
  return null;
}

/** "{n} B" below 1 KiB, whole kilobytes rounded up below 1 MiB, else megabytes with one decimal. */
export function fileSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.ceil(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** The chip's caption: "{EXT} · {size}". */
export function fileCaption(name: string, size: number): string {
  return `${extensionOf(name).toUpperCase() || 'FILE'} · ${fileSizeText(size)}`;
}

export { isImageName };
