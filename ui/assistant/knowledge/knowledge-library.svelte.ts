// The Knowledge page's context library: the `memories` items, the text form (new or editing),
// file uploads, search and removal. One write or upload runs at a time ("Saving…"); every
// write goes through the repository, so its conflict and plan-limit texts reach the page.

import { RepositoryError, type Repository } from '#repository/repository.ts';
import type { RequestFn } from '#service/request.ts';
import { uploadProblem } from './file-rules';
import {
  orphanedFile,
  readMemoriesDocument,
  searchKnowledge,
  shareDefault,
  type KnowledgeItem,
  type KnowledgeKind
} from './knowledge-item';

export const SAVE_FAILED = 'Knowledge could not be saved.';
export const UPLOAD_FAILED = 'Upload failed.';
export const REMOVE_FAILED = 'Knowledge could not be removed.';
export const FILE_CLEANUP_FAILED =
  'Knowledge removed. File cleanup could not be confirmed; please retry from your file export manifest.';
export const TITLE_LIMIT = 200;

class Failure extends Error {}

function failureText(cause: unknown, fallback: string): string {
  return (cause instanceof Failure || cause instanceof RepositoryError) && cause.message !== ''
    ? cause.message
    : fallback;
}

async function messageOf(response: Response, fallback: string): Promise<string> {
  try {
    const body = (await response.json()) as { message?: unknown } | null;
    return typeof body?.message === 'string' && body.message.trim() !== '' ? body.message : fallback;
  } catch {
    return fallback;
  }
}

export interface KnowledgeLibraryOptions {
  repository: Pick<Repository, 'read' | 'refresh' | 'write'>;
  request: RequestFn;
  newId: () => string;
  /** The call knowledge ids of an agent's phone settings. */
  callKnowledgeIds: (agentId: string) => readonly string[] | undefined;
}

export class KnowledgeLibrary {
  #items = $state.raw<KnowledgeItem[]>([]);
  #saving = $state.raw(false);
  #error = $state.raw('');
  #editingId = $state.raw('');
  agentId = $state('');
  kind = $state<KnowledgeKind>('Text');
  title = $state('');
  content = $state('');
  share = $state(false);
  fileShare = $state(false);
  search = $state('');
  readonly #options: KnowledgeLibraryOptions;

  constructor(options: KnowledgeLibraryOptions) {
    this.#options = options;
    this.#read();
  }

  get items(): readonly KnowledgeItem[] {
    return this.#items;
  }
  get saving(): boolean {
    return this.#saving;
  }
  get error(): string {
    return this.#error;
  }
  get editingId(): string {
    return this.#editingId;
  }
  /** The chosen agent's items. */
  get agentItems(): KnowledgeItem[] {
    return this.#items.filter(({ agentId }) => agentId === this.agentId);
  }
  get searching(): boolean {
    return this.search !== '';
  }
  get shown(): KnowledgeItem[] {
    return searchKnowledge(this.#items, this.search);
  }
  get canSaveText(): boolean {
    return !this.#saving && this.agentId !== '' && this.title.trim() !== '' && this.content.trim() !== '';
  }

  #read(): boolean {
    try {
      this.#items = this.#options.repository.read('memories', readMemoriesDocument) ?? [];
      return true;
    } catch (cause) {
      this.#error = failureText(cause, SAVE_FAILED);
      return false;
    }
  }

  clearForm(): void {
    this.#editingId = '';
    this.title = '';
    this.content = '';
    this.share = false;
  }

  switchKind(kind: KnowledgeKind): void {
    this.kind = kind;
    this.clearForm();
  }

  edit(item: KnowledgeItem): void {
    if (item.kind !== 'Text') return;
    this.agentId = item.agentId;
    this.kind = 'Text';
    this.title = item.title;
    this.content = item.content;
    this.share = shareDefault(item, this.#options.callKnowledgeIds(item.agentId));
    this.#editingId = item.id;
  }

  async #write(next: KnowledgeItem[]): Promise<void> {
    try {
      await this.#options.repository.write('memories', next);
    } catch (cause) {
      // A write whose answer was lost may have been saved: list what the repository holds.
      this.#read();
      throw cause;
    }
    this.#items = next;
  }

  async saveText(): Promise<void> {
    if (!this.canSaveText) return;
    const item: KnowledgeItem = {
      id: this.#editingId || this.#options.newId(),
      agentId: this.agentId,
      kind: 'Text',
      title: this.title.trim(),
      content: this.content.trim(),
      shareWithCalls: this.share
    };
    const editing = this.#editingId !== '' && this.#items.some(({ id }) => id === this.#editingId);
    const next = editing
      ? this.#items.map((existing) => (existing.id === item.id ? item : existing))
      : [...this.#items, item];
    this.#saving = true;
    try {
      await this.#write(next);
      this.#error = '';
      this.clearForm();
    } catch (cause) {
      this.#error = failureText(cause, SAVE_FAILED);
    } finally {
      this.#saving = false;
    }
  }

  /** Uploads the chosen files in order; the first failure stops the batch. */
  async upload(files: readonly File[]): Promise<void> {
    if (this.#saving || this.agentId === '') return;
    this.#saving = true;
    try {
      for (const file of files) {
        const problem = uploadProblem(file);
        if (problem) throw new Failure(problem);
        const response = await this.#options.request(`/app/files/${encodeURIComponent(this.#options.newId())}`, {
          method: 'PUT',
          headers: {
            'x-file-name': encodeURIComponent(file.name),
            'x-agent-id': this.agentId,
            'x-share-with-calls': String(this.fileShare)
          },
          body: file
        });
        if (!response.ok) throw new Failure(await messageOf(response, UPLOAD_FAILED));
        await this.#options.repository.refresh('memories');
        this.#read();
      }
      this.#error = '';
    } catch (cause) {
      this.#error = failureText(cause, UPLOAD_FAILED);
    } finally {
      this.#saving = false;
    }
  }

  async remove(item: KnowledgeItem): Promise<void> {
    if (this.#saving) return;
    this.#saving = true;
    try {
      const next = this.#items.filter(({ id }) => id !== item.id);
      try {
        await this.#write(next);
      } catch (cause) {
        this.#error = failureText(cause, REMOVE_FAILED);
        return;
      }
      if (this.#editingId === item.id) this.clearForm();
      this.#error = '';
      const fileId = orphanedFile(next, item);
      if (fileId === null) return;
      try {
        const response = await this.#options.request(`/app/files/${encodeURIComponent(fileId)}`, { method: 'DELETE' });
        if (!response.ok && response.status !== 404) this.#error = FILE_CLEANUP_FAILED;
      } catch {
        this.#error = FILE_CLEANUP_FAILED;
      }
    } finally {
      this.#saving = false;
    }
  }
}
