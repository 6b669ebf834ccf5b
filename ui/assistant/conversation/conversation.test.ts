import { describe, expect, it, vi } from 'vitest';
import { TOO_MANY_FILES } from './attachments';
import {
  ACTIVE_WAIT_MS,
  ATTACHMENTS_ONLY_TEXT,
  Conversation,
  exportText,
  IDLE_WAIT_MS,
  messagesOf,
  REQUEST_FAILED,
  SEND_FAILED,
  STOP_FAILED,
  type ChatRequest
} from './conversation.svelte';

const flushPromises = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Timers that run only when the test says so. */
function manualTimers() {
  const waiting: { ms: number; run: () => void; handle: number }[] = [];
  let next = 1;
  return {
    waiting,
    timers: {
      set: (run: () => void, ms: number) => {
        waiting.push({ ms, run, handle: next });
        return next++;
      },
      clear: (handle: unknown) => {
        const at = waiting.findIndex((timer) => timer.handle === handle);
        if (at >= 0) waiting.splice(at, 1);
      }
    },
    /** Runs the one pending wait and answers its length. */
    elapse() {
      expect(waiting).toHaveLength(1);
      const [timer] = waiting.splice(0, 1);
      timer.run();
      return timer.ms;
    }
  };
}

/** A stream body the test writes to. */
function openStream() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return { body, write: (text: string) => controller.enqueue(encoder.encode(text)), end: () => controller.close() };
}

interface Call {
  method: string;
  url: string;
  init: RequestInit;
}

function fakeService(initial: ChatRequest[] = []) {
  const calls: Call[] = [];
  const service = {
    requests: initial,
    streams: [] as ReturnType<typeof openStream>[],
    postStatus: 200,
    postBody: {} as unknown,
    deleteStatus: 200,
    calls,
    loads: () => calls.filter(({ method, url }) => method === 'GET' && url.startsWith('/app/chat?')).length,
    request: vi.fn(async (input: unknown, init: RequestInit = {}) => {
      const url = String(input);
      const method = init.method ?? 'GET';
      calls.push({ method, url, init });
      if (method === 'GET' && url.startsWith('/app/chat?')) return Response.json(service.requests);
      if (method === 'GET') {
        const stream = openStream();
        service.streams.push(stream);
        return new Response(stream.body, { headers: { 'content-type': 'text/event-stream' } });
      }
      if (method === 'POST') return Response.json(service.postBody, { status: service.postStatus });
      if (method === 'DELETE') return new Response('{}', { status: service.deleteStatus });
      return Response.json({});
    })
  };
  return service;
}

function setup(
  initial: ChatRequest[] = [],
  {
    debug = false,
    onreply
  }: { debug?: boolean; onreply?: (agentId: string, requestId: string, output: string) => void } = {}
) {
  const service = fakeService(initial);
  const clock = manualTimers();
  let ids = 0;
  const flush = vi.fn(async () => {});
  const conversation = new Conversation({
    request: service.request,
    flush,
    selectedAgentId: () => 'a1',
    debug: () => debug,
    timers: clock.timers,
    newId: () => `id-${++ids}`,
    onreply
  });
  return { service, clock, conversation, flush };
}

const request = (id: string, status: string, more: Partial<ChatRequest> = {}): ChatRequest => ({
  id,
  input: `input of ${id}`,
  status,
  ...more
});

/** Leaves an error on the conversation: nine files are refused before anything is sent. */
async function failToSend(conversation: Conversation) {
  conversation.addPending(Array.from({ length: 9 }, (_, n) => new File(['x'], `old-${n}.txt`)));
  conversation.text = 'x';
  await conversation.send();
  expect(conversation.error).not.toBe('');
  for (const file of [...conversation.pending]) conversation.removePending(file);
  conversation.text = '';
}

describe('messages from chat requests', () => {
  const question = { question: 'Which voice?', choices: ['Female American', 'Male British'] };
  it.each([
    [
      'a completed reply',
      [
        request('r1', 'completed', {
          output: 'Done',
          sources: ['https://a.example/'],
          taskId: 't1',
          files: [{ id: 'f1', name: 'a.pdf', size: 3 }]
        })
      ],
      [
        { id: 'r1-user', role: 'user', text: 'input of r1', attachments: ['f1'] },
        {
          id: 'r1-assistant',
          role: 'assistant',
          text: 'Done',
          sources: ['https://a.example/'],
          taskId: 't1',
          question: undefined
        }
      ]
    ],
    [
      'a running question without output',
      [request('r1', 'running', { question })],
      [{ id: 'r1-user', role: 'user', text: 'input of r1', attachments: [] }]
    ],
    [
      'a completed question without output',
      [request('r1', 'completed', { question })],
      [
        { id: 'r1-user', role: 'user', text: 'input of r1', attachments: [] },
        { id: 'r1-assistant', role: 'assistant', text: '', sources: undefined, taskId: undefined, question }
      ]
    ],
    [
      'a request listed twice',
      [request('r1', 'completed'), request('r1', 'completed')],
      [{ id: 'r1-user', role: 'user', text: 'input of r1', attachments: [] }]
    ],
    [
      'a recurring run',
      [request('recurring-t1-5', 'completed', { output: 'Called 2' })],
      [
        {
          id: 'recurring-t1-5-assistant',
          role: 'assistant',
          text: 'Called 2',
          sources: undefined,
          taskId: undefined,
          question: undefined
        }
      ]
    ]
  ])('%s', (_, requests, messages) => {
    expect(messagesOf(requests)).toEqual(messages);
  });

  it('exports each message with its sender, separated by an empty line', () => {
    expect(exportText(messagesOf([request('r1', 'completed', { output: 'Hi' })]), 'Reception')).toBe(
      'You: input of r1\n\nReception: Hi'
    );
  });
});

describe('loading', () => {
  it.each([
    ['a failed last request with its error', [request('r1', 'failed', { error: 'No luck' })], 'No luck'],
    ['a failed last request without one', [request('r1', 'failed')], REQUEST_FAILED],
    ['an earlier failure', [request('r1', 'failed'), request('r2', 'completed')], '']
  ])('shows %s', async (_, requests, error) => {
    const { conversation } = setup(requests);
    await failToSend(conversation);
    await conversation.load('a1');
    expect(conversation.error).toBe(error);
  });
});

describe('the follow-up loop', () => {
  it('polls slowly when idle, follows the active request and resumes its stream after the last event', async () => {
    const { service, clock, conversation } = setup([request('r1', 'completed', { output: 'old' })]);
    conversation.follow('a1');
    await flushPromises();
    expect(clock.elapse()).toBe(IDLE_WAIT_MS);

    service.requests = [...service.requests, request('r2', 'running')];
    await flushPromises();
    // The reload finds an active request: the loop starts again and follows it.
    expect(conversation.activeId).toBe('r2');
    expect(conversation.busy).toBe(true);
    expect(service.streams).toHaveLength(1);
    const stream = service.calls.at(-1)!;
    expect(stream.url).toBe('/app/chat/r2?after=0');
    expect(new Headers(stream.init.headers).get('Accept')).toBe('text/event-stream');

    const loads = service.loads();
    service.requests = [request('r1', 'completed', { output: 'old' }), request('r2', 'running', { output: 'Hel' })];
    service.streams[0].write(
      'id: 1\ndata: {"type":"status"}\n\nid: 2\ndata: {"type":"output"}\n\nid: 3\ndata: {"type":"progress","description":"x"}\n\nid: 4\ndata: {"type":"output"}\n\n'
    );
    await flushPromises();
    expect(service.loads()).toBe(loads + 1);
    expect(conversation.messagesFor('a1').at(-1)?.text).toBe('Hel');
    expect(conversation.progress).toBeNull();

    service.streams[0].end();
    await flushPromises();
    expect(clock.elapse()).toBe(ACTIVE_WAIT_MS);
    await flushPromises();
    expect(service.calls.at(-1)!.url).toBe('/app/chat/r2?after=4');

    // The request finished: the reload finds no active request and the loop idles again.
    service.requests = [request('r1', 'completed'), request('r2', 'completed', { output: 'Hello' })];
    service.streams[1].write('id: 5\ndata: {"status":"completed"}\n\n');
    await flushPromises();
    expect(conversation.activeId).toBe('');
    expect(conversation.busy).toBe(false);
    expect(clock.elapse()).toBe(IDLE_WAIT_MS);
  });

  it('aborts the open stream and the pending wait when the agent changes, and retries after failures', async () => {
    const { service, clock, conversation } = setup([request('r1', 'running')]);
    conversation.follow('a1');
    await flushPromises();
    const signal = service.calls.at(-1)!.init.signal!;
    expect(signal.aborted).toBe(false);
    conversation.follow('a2');
    expect(signal.aborted).toBe(true);

    service.request.mockRejectedValueOnce(new TypeError('offline'));
    conversation.follow('a1');
    await flushPromises();
    // The failed pass still counts the request it was following.
    expect(clock.waiting.map(({ ms }) => ms)).toEqual([ACTIVE_WAIT_MS]);
    conversation.stop();
    expect(clock.waiting).toEqual([]);
  });

  it('shows progress notes in debug mode only', async () => {
    for (const debug of [false, true]) {
      const { service, conversation } = setup([request('r1', 'running')], { debug });
      conversation.follow('a1');
      await flushPromises();
      const loads = service.loads();
      service.streams[0].write('id: 1\ndata: {"type":"progress","id":"r1","description":"Reading the request"}\n\n');
      await flushPromises();
      expect(service.loads()).toBe(loads);
      expect(conversation.progress?.description).toBe(debug ? 'Reading the request' : undefined);
      conversation.stop();
    }
  });
});

const file = (name: string, size = 10) => new File(['x'.repeat(size)], name);
const posted = (service: ReturnType<typeof fakeService>) =>
  JSON.parse(String(service.calls.find(({ method }) => method === 'POST')!.init.body));

describe('sending', () => {
  it('reports the completion of a request sent here once, and of no other request', async () => {
    const onreply = vi.fn();
    const { service, conversation } = setup([request('earlier', 'running')], { onreply });
    conversation.text = 'Book a table';
    await conversation.send();
    conversation.text = 'And a taxi';
    service.requests = [request('earlier', 'running'), request('id-1', 'running')];
    await conversation.load('a1');
    // A send that the service refuses is never awaited.
    service.postStatus = 500;
    await conversation.send();
    expect(onreply).not.toHaveBeenCalled();

    service.requests = [
      request('earlier', 'completed', { output: 'Old' }),
      request('id-1', 'completed', { output: 'Booked for **two**.' })
    ];
    await conversation.load('a1');
    await conversation.load('a1');
    expect(onreply.mock.calls).toEqual([['a1', 'id-1', 'Booked for **two**.']]);
  });

  it('reports no reply for a sent request that failed or was stopped', async () => {
    const onreply = vi.fn();
    const { service, conversation } = setup([], { onreply });
    conversation.text = 'One';
    await conversation.send();
    service.requests = [request('id-1', 'failed', { error: 'No credit' })];
    await conversation.load('a1');
    service.requests = [request('id-1', 'completed', { output: 'Late' })];
    await conversation.load('a1');
    expect(onreply).not.toHaveBeenCalled();
  });

  it('uploads the pending files after the mentioned ones and sends attachments alone with the review text', async () => {
    const { service, conversation, flush } = setup();
    conversation.mention({ id: 'stored', name: 'notes.pdf', size: 4 });
    conversation.addPending([file('photo.png'), file('prices.csv')]);
    conversation.shareWithCalls = true;
    conversation.text = '   ';
    await conversation.send();

    const puts = service.calls.filter(({ method }) => method === 'PUT');
    expect(puts.map(({ url, init }) => [url, Object.fromEntries(new Headers(init.headers))])).toEqual([
      ['/app/files/id-1', { 'x-file-name': 'photo.png', 'x-agent-id': 'a1' }],
      ['/app/files/id-2', { 'x-file-name': 'prices.csv', 'x-agent-id': 'a1', 'x-share-with-calls': 'true' }]
    ]);
    expect(flush).toHaveBeenCalledBefore(service.request);
    expect(posted(service)).toEqual({
      id: 'id-3',
      agentId: 'a1',
      text: ATTACHMENTS_ONLY_TEXT,
      fileIds: ['stored', 'id-1', 'id-2']
    });
    expect([conversation.pending, conversation.mentioned, conversation.shareWithCalls]).toEqual([[], [], false]);
  });

  it('refuses nine files before flushing or uploading anything', async () => {
    const { service, conversation, flush } = setup();
    conversation.mention({ id: 'stored', name: 'notes.pdf', size: 4 });
    conversation.addPending(Array.from({ length: 8 }, (_, n) => file(`f${n}.txt`)));
    conversation.text = 'Look';
    await conversation.send();
    expect(conversation.error).toBe(TOO_MANY_FILES);
    expect(service.request).not.toHaveBeenCalled();
    expect(flush).not.toHaveBeenCalled();
    expect([conversation.busy, conversation.sending, conversation.pending.length]).toEqual([false, false, 8]);
  });

  it('sends the intent and debug flag, clears the intent, and keeps text typed meanwhile', async () => {
    const { service, conversation } = setup([], { debug: true });
    const intent = { agentId: 'a1', intent: { type: 'knowledge' as const, memoryId: 'm1' }, memoryTitle: 'Hours' };
    await conversation.openIntent('knowledge', 'a1', { id: 'm1', title: 'Hours' });
    conversation.text = '  Open at nine ';
    const sending = conversation.send();
    conversation.text = 'Next question';
    await sending;
    expect(posted(service)).toEqual({
      id: 'id-1',
      agentId: 'a1',
      text: 'Open at nine',
      fileIds: [],
      debug: true,
      intent
    });
    expect([conversation.text, conversation.intent]).toEqual(['Next question', null]);
  });

  it.each([
    ['the service message', 400, { message: 'Text is too long.' }, 'Text is too long.'],
    ['the generic text without a message', 500, 'oops', SEND_FAILED]
  ])('reports %s when the send fails', async (_, status, body, error) => {
    const { service, conversation } = setup();
    service.postStatus = status;
    service.postBody = body;
    conversation.text = 'Hi';
    await conversation.send();
    expect([conversation.error, conversation.busy, conversation.sending, conversation.text]).toEqual([
      error,
      false,
      false,
      'Hi'
    ]);
  });

  it.each([
    ['already answered when the send reloads', 'completed', false],
    ['still running when the send reloads', 'running', true]
  ])('is busy after sending only while the request is active: %s', async (_, status, busy) => {
    const { service, conversation } = setup();
    service.request.mockImplementation(async (input: unknown, init: RequestInit = {}) => {
      const method = init.method ?? 'GET';
      if (method === 'POST') {
        service.requests = [request('id-1', status, { output: 'Hi there' })];
        return Response.json({});
      }
      if (String(input).startsWith('/app/chat?')) return Response.json(service.requests);
      return new Response(openStream().body, { headers: { 'content-type': 'text/event-stream' } });
    });
    conversation.text = 'Hi';
    await conversation.send();
    expect([conversation.sending, conversation.busy, conversation.choicesEnabled('a1', 'id-1-assistant')]).toEqual([
      false,
      busy,
      !busy
    ]);
  });

  it('answers with exactly the choice text, without the composer contents, and not under an intent', async () => {
    const { service, conversation } = setup();
    conversation.text = 'draft';
    conversation.addPending([file('a.txt')]);
    await conversation.answer('a1', 'Male British');
    expect(posted(service)).toEqual({ id: 'id-1', agentId: 'a1', text: 'Male British', fileIds: [] });
    expect([conversation.text, conversation.pending.length]).toEqual(['draft', 1]);

    service.calls.length = 0;
    await conversation.openIntent('agent', 'a1');
    await conversation.answer('a1', 'Fast');
    await conversation.answer('a2', 'Fast');
    expect(service.calls.filter(({ method }) => method === 'POST')).toEqual([]);
  });
});

describe('stopping', () => {
  it.each([
    [200, ''],
    [500, STOP_FAILED]
  ])('a stop answered with %i', async (status, error) => {
    const { service, conversation } = setup([request('r1', 'running')]);
    await conversation.load('a1');
    service.deleteStatus = status;
    const loads = service.loads();
    await conversation.stopResponse();
    expect(service.calls.find(({ method }) => method === 'DELETE')?.url).toBe('/app/chat/r1');
    expect(conversation.error).toBe(error);
    expect(service.loads()).toBe(loads + (error === '' ? 1 : 0));
  });
});

describe('opening a chat intent', () => {
  function opener(calendar: Response | Error, inSettings = true) {
    const toast = vi.fn();
    const navigate = vi.fn();
    const selectAgent = vi.fn();
    const request = vi.fn(async () => {
      if (calendar instanceof Error) throw calendar;
      return calendar;
    });
    const conversation = new Conversation({
      request,
      flush: async () => {},
      selectedAgentId: () => 'a1',
      toast,
      navigate,
      selectAgent,
      calendarInSettings: () => inSettings
    });
    return { conversation, toast, navigate, selectAgent, request };
  }

  it.each([
    [
      'task',
      { id: 't1', title: 'Supplier check' },
      { agentId: 'a2', intent: { type: 'recurring', taskId: 't1' }, taskName: 'Supplier check' }
    ],
    [
      'knowledge',
      { id: 'm1', title: 'Hours' },
      { agentId: 'a2', intent: { type: 'knowledge', memoryId: 'm1' }, memoryTitle: 'Hours' }
    ],
    ['task', undefined, { agentId: 'a2', intent: { type: 'recurring' } }],
    ['contacts', undefined, { agentId: 'a2', intent: { type: 'contacts' } }]
  ] as const)('%s with %j', async (kind, item, intent) => {
    const { conversation, selectAgent, request } = opener(new Error('unused'));
    await failToSend(conversation);
    expect(await conversation.openIntent(kind, 'a2', item)).toBe(true);
    expect([conversation.intent, conversation.error, conversation.focusRequests]).toEqual([intent, '', 1]);
    expect(selectAgent).toHaveBeenCalledWith('a2');
    expect(request).not.toHaveBeenCalled();
  });

  it.each([
    ['a connected calendar', Response.json({ connected: true }), true, { type: 'calendar' }, null, null],
    ['a disconnected one', Response.json({ connected: false }), true, null, null, '/app/settings?tab=connectors'],
    [
      'a calendar the settings show disconnected',
      Response.json({ connected: true }),
      false,
      null,
      null,
      '/app/settings?tab=connectors'
    ],
    [
      'a failed check',
      new Response('', { status: 500 }),
      true,
      null,
      'Calendar status could not be checked. Please try again.',
      null
    ],
    [
      'a network failure',
      new TypeError('offline'),
      true,
      null,
      'Calendar status could not be checked. Please try again.',
      null
    ]
  ])('calendar with %s', async (_, answer, inSettings, intent, toastText, path) => {
    const { conversation, toast, navigate, request } = opener(answer, inSettings);
    await conversation.openIntent('calendar', 'a1');
    expect(request).toHaveBeenCalledWith('/app/connectors/calendar');
    expect(conversation.intent?.intent ?? null).toEqual(intent);
    expect(toast.mock.calls.flat()[0] ?? null).toBe(toastText);
    expect(navigate.mock.calls.flat()[0] ?? null).toBe(path);
  });
});
