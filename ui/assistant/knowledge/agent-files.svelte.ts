// The Files dialog's state: the chosen agent's stored files, filtered by type, and the
// download and delete of one file. A list that arrives after another agent was chosen is dropped.

import type { FileRecord } from '#assistant/conversation/conversation.svelte.ts';
import type { RequestFn } from '#service/request.ts';
import type { SaveBytesFn } from '#service/files.ts';
import { isImageName } from './file-rules';

export const FILES_LOAD_FAILED = 'Files could not be loaded.';
export const FILE_DOWNLOAD_FAILED = 'File could not be downloaded.';
export const DOWNLOAD_FAILED = 'Download failed.';
export const FILE_DELETE_FAILED = 'File could not be deleted.';

export type FileType = 'media' | 'document';

export interface StoredFile extends FileRecord {
  status?: string;
  error?: string;
}

class Failure extends Error {}

function readFile(value: unknown): StoredFile | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || typeof v.name !== 'string' || typeof v.size !== 'number') return null;
  return { ...v, id: v.id, name: v.name, size: v.size } as StoredFile;
}

export interface AgentFilesOptions {
  request: RequestFn;
  saveBytesToFile: SaveBytesFn;
  /** Loaded records join the conversation's file cache. */
  cache: (files: readonly StoredFile[]) => void;
  /** A deleted file leaves the mentioned files and the cache, and the conversation is reloaded. */
  deleted: (fileId: string, agentId: string) => void;
  toast: (text: string) => void;
}

export class AgentFiles {
  #files = $state.raw<StoredFile[]>([]);
  #loading = $state.raw(false);
  #error = $state.raw('');
  #agentId = '';
  type = $state<FileType>('document');
  readonly #options: AgentFilesOptions;

  constructor(options: AgentFilesOptions) {
    this.#options = options;
  }

  get files(): readonly StoredFile[] {
    return this.#files;
  }
  get loading(): boolean {
    return this.#loading;
  }
  get error(): string {
    return this.#error;
  }
  get shown(): StoredFile[] {
    return this.#files.filter(({ name }) => isImageName(name) === (this.type === 'media'));
  }

  async load(agentId: string): Promise<void> {
    this.#agentId = agentId;
    this.#loading = true;
    this.#error = '';
    try {
      const response = await this.#options.request(`/app/files?agent=${encodeURIComponent(agentId)}`, {
        method: 'GET'
      });
      if (!response.ok) throw new Failure(FILES_LOAD_FAILED);
      const body: unknown = await response.json();
      if (this.#agentId !== agentId) return;
      const files = Array.isArray(body) ? body.map(readFile).filter((file): file is StoredFile => file !== null) : [];
      this.#files = files;
      this.#options.cache(files);
    } catch (cause) {
      if (this.#agentId !== agentId) return;
      this.#error = cause instanceof Failure ? cause.message : FILES_LOAD_FAILED;
    } finally {
      if (this.#agentId === agentId) this.#loading = false;
    }
  }

  async download(file: StoredFile): Promise<void> {
    try {
      const response = await this.#options.request(`/app/files/${encodeURIComponent(file.id)}`, { method: 'GET' });
      if (!response.ok) throw new Failure(FILE_DOWNLOAD_FAILED);
      await this.#options.saveBytesToFile(
        file.name,
        new Uint8Array(await response.arrayBuffer()),
        'application/octet-stream'
      );
    } catch (cause) {
      this.#options.toast(cause instanceof Failure ? cause.message : DOWNLOAD_FAILED);
    }
  }

  async remove(file: StoredFile): Promise<void> {
    const agentId = this.#agentId;
    try {
      const response = await this.#options.request(`/app/files/${encodeURIComponent(file.id)}`, { method: 'DELETE' });
      if (!response.ok) throw new Failure(FILE_DELETE_FAILED);
    } catch {
      this.#options.toast(FILE_DELETE_FAILED);
      return;
    }
    this.#files = this.#files.filter(({ id }) => id !== file.id);
    this.#options.deleted(file.id, agentId);
  }
}
