import { describe, expect, it, vi } from 'vitest';
import { createVoicePreview, type PreviewPlayer } from './voice-preview';

/** A request whose answers the test sends one by one, in any order. */
function heldRequests() {
  const calls: { path: string; init?: RequestInit; answer: (response: Response | Error) => void }[] = [];
  const request = vi.fn(
    (path: string | URL | Request, init?: RequestInit) =>
      new Promise<Response>((resolve, reject) =>
        calls.push({ path: String(path), init, answer: (r) => (r instanceof Error ? reject(r) : resolve(r)) })
      )
  );
  return { request, calls };
}

function player() {
  const played: string[] = [];
  const stops = vi.fn();
  const fake: PreviewPlayer = {
    play: vi.fn(async (bytes: Blob) => void played.push(await bytes.text())),
    stop: stops
  };
  return { fake, played, stops };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('voice previews', () => {
  it('plays only the latest preview when an earlier answer arrives later', async () => {
    const { request, calls } = heldRequests();
    const { fake, played, stops } = player();
    const onfailure = vi.fn();
    const preview = createVoicePreview({ request, player: fake, onfailure });

    void preview.preview('Female American', '0.9');
    void preview.preview('Female American', '1.1');
    expect(calls.map(({ path }) => path)).toEqual([
      '/app/voices?voice=Female%20American&speed=0.9',
      '/app/voices?voice=Female%20American&speed=1.1'
    ]);
    expect(stops).toHaveBeenCalledTimes(2);
    calls[1].answer(new Response('fast'));
    await settle();
    calls[0].answer(new Response('slow'));
    await settle();
    expect(played).toEqual(['fast']);
    expect(onfailure).not.toHaveBeenCalled();
  });

  it('drops an answer whose body is still being read when a newer preview starts', async () => {
    const { request, calls } = heldRequests();
    const { fake, played } = player();
    const preview = createVoicePreview({ request, player: fake, onfailure: vi.fn() });
    void preview.preview('Male Irish', '1');
    let sendBody!: () => void;
    const body = new ReadableStream({
      start: (controller) =>
        void (sendBody = () => (controller.enqueue(new TextEncoder().encode('old')), controller.close()))
    });
    calls[0].answer(new Response(body));
    await settle();
    void preview.preview('Male Irish', '1.1');
    sendBody();
    await settle();
    calls[1].answer(new Response('new'));
    await settle();
    expect(played).toEqual(['new']);
  });

  it.each([
    ['a refused request', () => new Response('{}', { status: 503 })],
    ['a network failure', () => new TypeError('Failed to fetch')]
  ])('reports %s of the latest preview, but not of a stale one', async (_, answer) => {
    const { request, calls } = heldRequests();
    const onfailure = vi.fn();
    const preview = createVoicePreview({ request, player: player().fake, onfailure });
    void preview.preview('Female Irish', '1');
    void preview.preview('Female Irish', '0.9');
    calls[0].answer(answer());
    await settle();
    expect(onfailure).not.toHaveBeenCalled();
    calls[1].answer(answer());
    await settle();
    expect(onfailure).toHaveBeenCalledTimes(1);
  });

  it('speaks a given text with POST, and drops everything once closed', async () => {
    const { request, calls } = heldRequests();
    const { fake, played } = player();
    const preview = createVoicePreview({ request, player: fake, onfailure: vi.fn() });
    void preview.preview('Male Indian', '1.1', '  Hello there  ');
    expect(calls[0].init).toMatchObject({
      method: 'POST',
      body: JSON.stringify({ voice: 'Male Indian', speed: '1.1', text: 'Hello there' })
    });
    preview.close();
    calls[0].answer(new Response('late'));
    await settle();
    await preview.preview('Male Indian', '1');
    expect(played).toEqual([]);
    expect(calls).toHaveLength(1);
  });

  it('stops the playing preview and drops the one on its way, and plays the next', async () => {
    const { request, calls } = heldRequests();
    const { fake, played, stops } = player();
    const preview = createVoicePreview({ request, player: fake, onfailure: vi.fn() });
    void preview.preview('Male Irish', '1');
    preview.stop();
    expect(stops).toHaveBeenCalledTimes(2);
    calls[0].answer(new Response('stopped'));
    await settle();
    const next = preview.preview('Male Irish', '1.1');
    calls[1].answer(new Response('next'));
    await next;
    expect(played).toEqual(['next']);
  });
});
