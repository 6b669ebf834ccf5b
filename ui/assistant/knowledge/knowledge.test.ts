import { describe, expect, it } from 'vitest';
import { BAD_UPLOAD_SIZE, fileCaption, fileSizeText, UNSUPPORTED_TYPE, uploadProblem, isImageName } from './file-rules';
import {
  orphanedFile,
  readMemoriesDocument,
  searchKnowledge,
  shareDefault,
  type KnowledgeItem
} from './knowledge-item';

const text = (id: string, title: string, content: string, extra: Partial<KnowledgeItem> = {}): KnowledgeItem => ({
  id,
  agentId: 'a1',
  kind: 'Text',
  title,
  content,
  ...extra
});
const file = (id: string, fileId: string): KnowledgeItem => ({
  id,
  agentId: 'a1',
  kind: 'File',
  title: `${id}.pdf`,
  content: '',
  fileId
});

describe('knowledge rules', () => {
  it.each([
    [1536, '2 KB'],
    [1572864, '1.5 MB'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1048575, '1024 KB']
  ])('%d bytes read as %s', (bytes, shown) => {
    expect(fileSizeText(bytes)).toBe(shown);
  });

  it('captions and classifies by the last extension', () => {
    expect(fileCaption('Logo.PNG', 10)).toBe('PNG · 10 B');
    expect(fileCaption('README', 2048)).toBe('FILE · 2 KB');
    expect(isImageName('Logo.PNG')).toBe(true);
    expect(uploadProblem({ name: 'backup.tar.gz', size: 10 })).toBe(UNSUPPORTED_TYPE);
    expect(uploadProblem({ name: 'photo.png', size: 10 })).toBe(UNSUPPORTED_TYPE);
    expect(uploadProblem({ name: 'menu.pdf', size: 11 * 1024 * 1024 })).toBe(BAD_UPLOAD_SIZE);
    expect(uploadProblem({ name: 'empty.txt', size: 0 })).toBe(BAD_UPLOAD_SIZE);
    expect(uploadProblem({ name: 'Prices.CSV', size: 10485760 })).toBeNull();
  });

  it('finds "noon" in the content, keeps a file still used by another item, and shares by default from the agent', () => {
    const items = [
      text('k1', 'Scheduling', 'Appointments before noon'),
      text('k2', 'Parking', 'Behind the shop'),
      file('k3', 'f1'),
      file('k4', 'f1'),
      file('k5', 'f2')
    ];
    expect(searchKnowledge(items, 'NOON').map(({ id }) => id)).toEqual(['k1']);
    expect(
      orphanedFile(
        items.filter(({ id }) => id !== 'k3'),
        items[2]!
      )
    ).toBeNull();
    expect(
      orphanedFile(
        items.filter(({ id }) => id !== 'k5'),
        items[4]!
      )
    ).toBe('f2');
    expect(orphanedFile(items, items[0]!)).toBeNull();
    expect(shareDefault({ id: 'k1' }, ['k1'])).toBe(true);
    expect(shareDefault({ id: 'k1', shareWithCalls: false }, ['k1'])).toBe(false);
    expect(shareDefault({ id: 'k1' }, undefined)).toBe(false);
  });

  it.each([
    ['a valid list', [text('k1', 'T', 'c'), file('k2', 'f1')], true],
    ['a blank text', [text('k1', 'T', '  ')], false],
    ['a file without fileId', [{ ...file('k2', 'f1'), fileId: undefined }], false],
    ['a text with a fileId', [text('k1', 'T', 'c', { fileId: 'f1' })], false],
    ['a title of 127 emoji', [text('k1', '😀'.repeat(127), 'c')], true],
    ['a title of 128 emoji', [text('k1', '😀'.repeat(128), 'c')], false],
    ['repeated ids', [text('k1', 'T', 'c'), text('k1', 'U', 'd')], false],
    ['a share choice as text', [text('k1', 'T', 'c', { shareWithCalls: 'yes' as unknown as boolean })], false]
  ])('the document with %s reads: %s', (_name, value, readable) => {
    expect(readMemoriesDocument(JSON.parse(JSON.stringify(value))) !== null).toBe(readable);
  });
});
