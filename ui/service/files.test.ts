import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '#shell/fake-bridge.ts';
import { downloadStoredFile, saveBytesToFile, saveFilters, type FileDownloadPlatform } from './files';

const BYTES = new Uint8Array([37, 80, 68, 70]);

let fake: FakeBridge | undefined;
let clicked: { download: string; href: string; attached: boolean }[];
let created: Blob[];
let revoked: string[];

function inShell(chosenPath: string | null): FakeBridge {
  fake = installFakeBridge({ 'plugin:dialog|save': () => chosenPath, 'plugin:fs|write_file': () => null });
  return fake;
}

beforeEach(() => {
  clicked = [];
  created = [];
  revoked = [];
  // jsdom has no object URLs and does not download.
  Object.assign(URL, {
    createObjectURL: (blob: Blob) => `blob:test/${created.push(blob)}`,
    revokeObjectURL: (url: string) => void revoked.push(url)
  });
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ download: this.download, href: this.href, attached: this.isConnected });
  });
});
afterEach(() => {
  vi.useRealTimers();
  fake?.remove();
  fake = undefined;
  Reflect.deleteProperty(URL, 'createObjectURL');
  Reflect.deleteProperty(URL, 'revokeObjectURL');
});

describe('saveFilters', () => {
  it.each([
    ['invoice.pdf', [{ name: 'PDF', extensions: ['pdf'] }]],
    ['calls.2024.csv', [{ name: 'CSV', extensions: ['csv'] }]],
    ['Export.JSON', [{ name: 'JSON', extensions: ['JSON'] }]],
    ['.env', [{ name: 'ENV', extensions: ['env'] }]],
    ['README', []],
    ['trailing.', []]
  ])('%s -> %j', (name, filters) => {
    expect(saveFilters(name)).toEqual(filters);
  });
});

describe('saveBytesToFile inside the shell', () => {
  it('asks where to save and writes the bytes to the chosen path', async () => {
    const bridge = inShell('/home/me/Documents/my invoice#1.pdf');
    await expect(saveBytesToFile('invoice.pdf', BYTES, 'application/pdf')).resolves.toBe(true);

    expect(bridge.calls).toEqual([
      {
        command: 'plugin:dialog|save',
        args: { options: { defaultPath: 'invoice.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] } },
        options: undefined
      },
      {
        command: 'plugin:fs|write_file',
        args: BYTES,
        options: { headers: { path: encodeURIComponent('/home/me/Documents/my invoice#1.pdf'), options: '{}' } }
      }
    ]);
    expect(clicked).toEqual([]);
  });

  it('opens the dialog without a filter for a name without a dot', async () => {
    const bridge = inShell('/tmp/README');
    await saveBytesToFile('README', BYTES);
    expect(bridge.calls[0].args).toEqual({ options: { defaultPath: 'README', filters: [] } });
  });

  it('sends an ArrayBuffer as bytes', async () => {
    const bridge = inShell('/tmp/a.bin');
    await saveBytesToFile('a.bin', BYTES.slice().buffer);
    expect(bridge.calls[1].args).toEqual(BYTES);
  });

  it('resolves false and writes nothing when the user cancels', async () => {
    const bridge = inShell(null);
    await expect(saveBytesToFile('invoice.pdf', BYTES)).resolves.toBe(false);
    expect(bridge.commands()).toEqual(['plugin:dialog|save']);
    expect(clicked).toEqual([]);
  });

  it.each(['plugin:dialog|save', 'plugin:fs|write_file'])('falls back to a download when %s fails', async (command) => {
    inShell('/tmp/invoice.pdf').handle(command, () => {
      throw 'Command plugin:fs|write_file not allowed by ACL';
    });
    await expect(saveBytesToFile('invoice.pdf', BYTES, 'application/pdf')).resolves.toBe(true);
    expect(clicked.map((c) => c.download)).toEqual(['invoice.pdf']);
  });
});

describe('saveBytesToFile outside the shell', () => {
  it('downloads the bytes under the file name and revokes the object URL after 1000 ms', async () => {
    vi.useFakeTimers();
    await expect(saveBytesToFile('recording.m4a', BYTES, 'audio/mp4')).resolves.toBe(true);

    expect(clicked).toEqual([{ download: 'recording.m4a', href: 'blob:test/1', attached: true }]);
    expect(document.querySelectorAll('a').length).toBe(0);
    expect(created[0].type).toBe('audio/mp4');
    expect(new Uint8Array(await created[0].arrayBuffer())).toEqual(BYTES);

    vi.advanceTimersByTime(999);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(['blob:test/1']);
  });

  it('uses application/octet-stream by default', async () => {
    await saveBytesToFile('data', BYTES);
    expect(created[0].type).toBe('application/octet-stream');
  });
});

describe('downloadStoredFile', () => {
  function platform(response: Response) {
    const fake = {
      request: vi.fn<FileDownloadPlatform['request']>(async () => response),
      saveBytesToFile: vi.fn<FileDownloadPlatform['saveBytesToFile']>(async () => true)
    };
    return fake satisfies FileDownloadPlatform;
  }

  it('fetches the file with its id as one encoded segment and saves the body', async () => {
    const p = platform(new Response(BYTES, { status: 200 }));
    await expect(downloadStoredFile(p, 'a/b c?d#e', 'notes.pdf')).resolves.toBe(true);

    expect(p.request).toHaveBeenCalledExactlyOnceWith('/app/files/a%2Fb%20c%3Fd%23e', { method: 'GET' });
    expect(p.saveBytesToFile).toHaveBeenCalledExactlyOnceWith('notes.pdf', BYTES);
  });

  it('passes on a cancelled save', async () => {
    const p = platform(new Response(BYTES));
    p.saveBytesToFile.mockResolvedValue(false);
    await expect(downloadStoredFile(p, 'f1', 'notes.pdf')).resolves.toBe(false);
  });

  it.each([400, 401, 404, 500])('raises the download error on %i and saves nothing', async (status) => {
    const p = platform(new Response('{"message":"Not found"}', { status }));
    await expect(downloadStoredFile(p, 'f1', 'notes.pdf')).rejects.toThrow(
      new Error('File could not be downloaded. Please try again.')
    );
    expect(p.saveBytesToFile).not.toHaveBeenCalled();
  });
});
