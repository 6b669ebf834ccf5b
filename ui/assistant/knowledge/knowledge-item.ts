// Knowledge the subscriber gives an agent: text notes and uploaded documents, kept in the
// `memories` document. A document that breaks a rule is unreadable as a whole.

export type KnowledgeKind = 'Text' | 'File';

export interface KnowledgeItem {
  id: string;
  agentId: string;
  kind: KnowledgeKind;
  title: string;
  content: string;
  fileId?: string;
  shareWithCalls?: boolean;
}

export const KNOWLEDGE_LIMIT = 1000;
export const TITLE_MAX = 255;
export const CONTENT_MAX = 100_000;

const ID = /^[A-Za-z0-9_-]{1,100}$/;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Lengths count UTF-16 code units, as the web view's own text fields do.
export function readMemoriesDocument(value: unknown): KnowledgeItem[] | null {
  if (!Array.isArray(value) || value.length > KNOWLEDGE_LIMIT) return null;
  const ids = new Set<string>();
  const items: KnowledgeItem[] = [];
  for (const entry of value) {
    if (!isRecord(entry)) return null;
    const { id, agentId, kind, title, content, fileId, shareWithCalls } = entry;
    if (typeof id !== 'string' || !ID.test(id) || ids.has(id)) return null;
    if (typeof agentId !== 'string' || !ID.test(agentId)) return null;
    if (kind !== 'Text' && kind !== 'File') return null;
    if (typeof title !== 'string' || title.length < 1 || title.length > TITLE_MAX || title.trim() === '') return null;
    if (typeof content !== 'string' || content.length > CONTENT_MAX || (kind === 'Text' && content.trim() === ''))
      return null;
    if (kind === 'File' ? typeof fileId !== 'string' || !ID.test(fileId) : fileId !== undefined) return null;
    if (shareWithCalls !== undefined && typeof shareWithCalls !== 'boolean') return null;
    ids.add(id);
    items.push({ ...entry } as unknown as KnowledgeItem);
  }
  return items;
}

/** Whether a form starts with "use on calls" checked: the item's own choice, else the agent's call knowledge. */
export function shareDefault(
  item: { id: string; shareWithCalls?: boolean },
  callKnowledgeIds: readonly string[] | undefined
): boolean {
  return item.shareWithCalls ?? callKnowledgeIds?.includes(item.id) ?? false;
}

/** Items whose "{title} {content}", lower-cased, holds the lower-cased search. */
export function searchKnowledge(items: readonly KnowledgeItem[], search: string): KnowledgeItem[] {
  const wanted = search.toLowerCase();
  return items.filter(({ title, content }) => `${title} ${content}`.toLowerCase().includes(wanted));
}

/** The file to delete after the item is removed from the list: none while another item still uses it. */
export function orphanedFile(remaining: readonly KnowledgeItem[], removed: KnowledgeItem): string | null {
  if (!removed.fileId) return null;
  return remaining.some(({ fileId }) => fileId === removed.fileId) ? null : removed.fileId;
}
