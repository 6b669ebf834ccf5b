import { describe, expect, it } from 'vitest';
import { RepositoryError, type Repository } from '#repository/repository.ts';
import { AgentFiles, FILE_DELETE_FAILED, FILE_DOWNLOAD_FAILED, FILES_LOAD_FAILED } from './agent-files.svelte';
import { BAD_UPLOAD_SIZE } from './file-rules';
import { FILE_CLEANUP_FAILED, KnowledgeLibrary } from './knowledge-library.svelte';
import type { KnowledgeItem } from './knowledge-item';
import {
  LearnedKnowledge,
  LOAD_REFUSED,
  UPDATE_FAILED,
  UPDATE_REFUSED,
  type LearnedItem
} from './learned-knowledge.svelte';

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

interface Call {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: unknown;
}

/** A request function answering from `answer`, logging every call. */
function service(answer: (call: Call) => Response | Promise<Response>) {
  const calls: Call[] = [];
  const request = async (input: string | URL | Request, init: RequestInit = {}) => {
    const call: Call = {
      url: String(input),
      method: init.method ?? 'GET',
      headers: Object.fromEntries(new Headers(init.headers).entries()),
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body
    };
    calls.push(call);
    return answer(call);
  };
  return { calls, request };
}

/** The repository's memories as a plain list; `failWrite` makes the next write refuse. */
function memories(initial: KnowledgeItem[]) {
  const state = {
    value: initial,
    writes: 0,
    failWrite: '' as string,
    refreshed: 0,
    serviceValue: null as KnowledgeItem[] | null
  };
  const repository: Pick<Repository, 'read' | 'refresh' | 'write'> = {
    read: <T>() => structuredClone(state.value) as unknown as T,
    refresh: async () => {
      state.refreshed++;
      if (state.serviceValue) state.value = state.serviceValue;
    },
    write: async (_key, value) => {
      if (state.failWrite) {
        const message = state.failWrite;
        state.failWrite = '';
        throw new RepositoryError(message);
      }
      state.writes++;
      state.value = structuredClone(value) as KnowledgeItem[];
    }
  };
  return { state, repository };
}

const text = (id: string, title: string, content: string, agentId = 'a1'): KnowledgeItem => ({
  id,
  agentId,
  kind: 'Text',
  title,
  content
});
const file = (id: string, fileId: string): KnowledgeItem => ({
  id,
  agentId: 'a1',
  kind: 'File',
  title: `${id}.pdf`,
  content: '',
  fileId
});
const sized = (name: string, bytes: number) => new File([new Uint8Array(bytes)], name);

describe('the context library', () => {
  function library(items: KnowledgeItem[], answer: (call: Call) => Response = () => json({})) {
    const repo = memories(items);
    const api = service(answer);
    let n = 0;
    const lib = new KnowledgeLibrary({
      repository: repo.repository,
      request: api.request,
      newId: () => `new-${++n}`,
      callKnowledgeIds: () => ['k1']
    });
    lib.agentId = 'a1';
    return { lib, repo, api };
  }

  it('saves a trimmed new text, edits one in place with its share default, and clears the form', async () => {
    const { lib, repo } = library([text('k1', 'Hours', 'Nine to five')]);
    expect(lib.canSaveText).toBe(false);
    lib.title = '  Parking ';
    lib.content = ' Behind the shop  ';
    lib.share = true;
    await lib.saveText();
    expect(repo.state.value.at(-1)).toEqual({
      id: 'new-1',
      agentId: 'a1',
      kind: 'Text',
      title: 'Parking',
      content: 'Behind the shop',
      shareWithCalls: true
    });
    expect(lib.title).toBe('');

    lib.edit(lib.items[0]!);
    expect([lib.editingId, lib.title, lib.share]).toEqual(['k1', 'Hours', true]);
    lib.content = 'Ten to six';
    await lib.saveText();
    expect(repo.state.value.map(({ id, content }) => [id, content])).toEqual([
      ['k1', 'Ten to six'],
      ['new-1', 'Behind the shop']
    ]);
    expect(lib.editingId).toBe('');
  });

  it('shows the repository refusal, and counts search results over all items', async () => {
    const { lib, repo } = library([
      text('k1', 'Scheduling', 'Appointments before noon'),
      text('k2', 'Parking', 'Elm street', 'a2')
    ]);
    lib.search = 'noon';
    expect(lib.shown.map(({ id }) => id)).toEqual(['k1']);
    expect(lib.agentItems).toHaveLength(1);
    repo.state.failWrite = 'Data changed in another tab. Reload before saving.';
    lib.title = 'T';
    lib.content = 'c';
    await lib.saveText();
    expect(lib.error).toBe('Data changed in another tab. Reload before saving.');
    expect(lib.title).toBe('T');
  });

  it('uploads in order, refuses an 11 MB file and never sends the files after it', async () => {
    const { lib, api, repo } = library([], () => json({}));
    lib.fileShare = true;
    await lib.upload([sized('menu.pdf', 10), sized('big.pdf', 11 * 1024 * 1024), sized('later.txt', 5)]);
    expect(api.calls.map(({ method, url }) => `${method} ${url}`)).toEqual(['PUT /app/files/new-1']);
    expect(api.calls[0]!.headers).toMatchObject({
      'x-file-name': 'menu.pdf',
      'x-agent-id': 'a1',
      'x-share-with-calls': 'true'
    });
    expect(repo.state.refreshed).toBe(1);
    expect(lib.error).toBe(BAD_UPLOAD_SIZE);
    expect(lib.saving).toBe(false);
  });

  it('reports the service refusal of an upload, or the fallback', async () => {
    const refused = library([], () => json({ message: 'This agent no longer exists.' }, 404));
    await refused.lib.upload([sized('a.txt', 3)]);
    expect(refused.lib.error).toBe('This agent no longer exists.');
    const bare = library([], () => new Response('', { status: 500 }));
    await bare.lib.upload([sized('a.txt', 3)]);
    expect(bare.lib.error).toBe('Upload failed.');
  });

  it('deletes a removed file only when no other item uses it, and reports a failed cleanup', async () => {
    const { lib, api, repo } = library([file('k3', 'f1'), file('k4', 'f1'), file('k5', 'f2')], (call) =>
      call.url.endsWith('f2') ? new Response('', { status: 500 }) : json({})
    );
    await lib.remove(lib.items[0]!);
    expect(api.calls).toHaveLength(0);
    expect(repo.state.value.map(({ id }) => id)).toEqual(['k4', 'k5']);
    await lib.remove(lib.items[0]!);
    expect(api.calls.map(({ method, url }) => `${method} ${url}`)).toEqual(['DELETE /app/files/f1']);
    await lib.remove(lib.items[0]!);
    expect(lib.error).toBe(FILE_CLEANUP_FAILED);
    expect(repo.state.value).toEqual([]);
  });
});

describe('learned knowledge', () => {
  const suggested: LearnedItem = {
    id: 'l1',
    agentId: 'a1',
    content: 'We open at 9.',
    state: 'suggested',
    source: 'we open at 9'
  };

  function learned(answers: Response[], callIds: string[] = ['l1']) {
    const api = service(() => answers.shift() ?? json([]));
    const controller = new LearnedKnowledge({ request: api.request, agentId: 'a1', callKnowledgeIds: () => callIds });
    return { controller, api };
  }

  it('confirms with the share default untouched, and sends the correction text with a correction', async () => {
    const { controller, api } = learned([
      json([suggested]),
      json({ status: true }),
      json([]),
      json({ status: true }),
      json([])
    ]);
    await controller.load();
    expect(api.calls[0]!.url).toBe('/app/agent-memory?agent=a1');
    await controller.update(controller.items[0]!, 'confirm');
    expect(api.calls[1]!.body).toEqual({ id: 'l1', action: 'confirm', content: 'We open at 9.', shareWithCalls: true });
    expect(api.calls[2]!.method).toBe('GET');

    controller.startCorrection(suggested);
    controller.correction = 'We open at 10.';
    controller.choose(suggested, false);
    await controller.update(suggested, 'correct');
    expect(api.calls[3]!.body).toEqual({
      id: 'l1',
      action: 'correct',
      content: 'We open at 10.',
      shareWithCalls: false
    });
    expect(controller.correctingId).toBe('');
  });

  it.each([
    ['a refused load', 'load', new Response('', { status: 500 }), LOAD_REFUSED],
    ['a refused update', 'update', new Response('', { status: 409 }), UPDATE_REFUSED]
  ])('shows %s', async (_name, step, answer, shown) => {
    const { controller } = learned(step === 'load' ? [answer] : [json([suggested]), answer]);
    await controller.load();
    if (step === 'update') await controller.update(suggested, 'delete');
    expect(controller.error).toBe(shown);
  });

  it('falls back when the network fails', async () => {
    const controller = new LearnedKnowledge({
      request: () => Promise.reject(new TypeError('Failed to fetch')),
      agentId: '',
      callKnowledgeIds: () => undefined
    });
    await controller.update(suggested, 'delete');
    expect(controller.error).toBe(UPDATE_FAILED);
    expect(controller.updating).toBe(false);
  });
});

describe('the Files dialog', () => {
  function files(answer: (call: Call) => Response | Promise<Response>) {
    const api = service(answer);
    const toasts: string[] = [];
    const deleted: string[] = [];
    const cached: string[] = [];
    const saved: string[] = [];
    const list = new AgentFiles({
      request: api.request,
      saveBytesToFile: async (name) => {
        saved.push(name);
        return true;
      },
      cache: (records) => cached.push(...records.map(({ id }) => id)),
      deleted: (id, agent) => deleted.push(`${agent}:${id}`),
      toast: (t) => toasts.push(t)
    });
    return { list, api, toasts, deleted, cached, saved };
  }

  it('filters by type, caches the records and drops a list that arrives for an earlier agent', async () => {
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve));
    const { list, cached } = files(async (call) => {
      if (call.url.endsWith('a1')) await slow;
      return json(
        call.url.endsWith('a1')
          ? [{ id: 'old', name: 'old.txt', size: 1 }]
          : [
              { id: 'p', name: 'Logo.PNG', size: 5 },
              { id: 'd', name: 'menu.pdf', size: 9, status: 'queued' }
            ]
      );
    });
    const first = list.load('a1');
    await list.load('a2');
    release();
    await first;
    expect(list.files.map(({ id }) => id)).toEqual(['p', 'd']);
    expect(cached).toEqual(['p', 'd']);
    expect(list.shown.map(({ id }) => id)).toEqual(['d']);
    list.type = 'media';
    expect(list.shown.map(({ id }) => id)).toEqual(['p']);
  });

  it('downloads under the file name, deletes from the list, and toasts the failures', async () => {
    let fail = false;
    const { list, toasts, deleted, saved } = files((call) => {
      if (call.url.startsWith('/app/files?')) return json([{ id: 'd', name: 'menu.pdf', size: 9 }]);
      return fail ? new Response('', { status: 500 }) : new Response('bytes');
    });
    await list.load('a1');
    await list.download(list.files[0]!);
    expect(saved).toEqual(['menu.pdf']);
    fail = true;
    await list.download(list.files[0]!);
    await list.remove(list.files[0]!);
    expect(toasts).toEqual([FILE_DOWNLOAD_FAILED, FILE_DELETE_FAILED]);
    fail = false;
    await list.remove(list.files[0]!);
    expect(list.files).toEqual([]);
    expect(deleted).toEqual(['a1:d']);
  });

  it('shows the load failure', async () => {
    const { list } = files(() => new Response('', { status: 503 }));
    await list.load('a1');
    expect(list.error).toBe(FILES_LOAD_FAILED);
  });
});
