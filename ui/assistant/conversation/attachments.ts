// The files a message may carry: accepted types, the size limits and the checks a send runs.

export const MAX_FILES = 8;
export const MAX_FILE_BYTES = 10485760;
export const MAX_TOTAL_BYTES = 20971520;

export const TOO_MANY_FILES = 'Attach at most 8 files per message.';
export const BAD_FILE_SIZE = 'Choose non-empty files up to 10 MiB.';
export const TOO_LARGE_TOTAL = 'Attachments must total 20 MiB or less per message.';

export const DOCUMENT_EXTENSIONS = [
  'pdf',
  'doc',
  'docx',
  'odt',
  'rtf',
  'txt',
  'md',
  'mdx',
  'tex',
  'csv',
  'tsv',
  'xls',
  'xlsx',
  'ods',
  'json',
  'jsonl',
  'ndjson',
  'xml',
  'yaml',
  'yml',
  'toml',
  'sql',
  'parquet',
  'arrow',
  'feather',
  'avro',
  'orc',
  'log'
] as const;
export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'gif', 'webp'] as const;
/** For the file chooser's `accept`. */
export const ACCEPT = [...DOCUMENT_EXTENSIONS, ...IMAGE_EXTENSIONS].map((extension) => `.${extension}`).join(',');

/** The text after the last ".", in lower case. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function isImageName(name: string): boolean {
  return (IMAGE_EXTENSIONS as readonly string[]).includes(extensionOf(name));
}

export function isAcceptedName(name: string): boolean {
  return isImageName(name) || (DOCUMENT_EXTENSIONS as readonly string[]).includes(extensionOf(name));
}

export function unsupportedFilesText(names: readonly string[]): string {
  return `Unsupported file: ${names.join(', ')}. Choose an image, document, text, spreadsheet, or data file.`;
}

/** The first limit a message's attachments break, or null. */
export function attachmentProblem(
  pending: readonly { size: number }[],
  mentioned: readonly { size: number }[]
): string | null {
  if (pending.length + mentioned.length > MAX_FILES) return TOO_MANY_FILES;
  if (pending.some(({ size }) => size <= 0 || size > MAX_FILE_BYTES)) return BAD_FILE_SIZE;
  const total = [...pending, ...mentioned].reduce((sum, { size }) => sum + size, 0);
  return total > MAX_TOTAL_BYTES ? TOO_LARGE_TOTAL : null;
}
