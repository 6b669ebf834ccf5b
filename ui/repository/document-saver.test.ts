import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeDataService, type FakeDataService } from './fake-data-service';
import { createDocumentSaver, type DocumentSaver } from './document-saver';
import { createRepository, SAVE_FAILED_MESSAGE } from './repository';

let service: FakeDataService;
let saver: DocumentSaver;
let current: { active: string };

const FRONT = { active: 'front' };
const PORTING = { active: 'porting' };

function open() {
  service = fakeDataService({ workspace: { value: FRONT, version: 4 } });
  const repository = createRepository({ workspace: { value: FRONT, version: 4 } }, service.request);
  current = FRONT;
  saver = createDocumentSaver({
    repository,
    key: 'workspace',
    delayMs: 450,
    current: () => current,
    saved: JSON.stringify(FRONT),
    failure: 'Unable to save. Please retry.'
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  open();
});
afterEach(() => void vi.useRealTimers());

describe('a document that comes back to the saved text after a failed save', () => {
  it('is written again when the failed write reached the service, and the failure clears', async () => {
    current = PORTING;
    // The service stores the write, but its answer is lost on the way (a 200 that is not JSON).
    service.answerNext('workspace', { status: 200, body: 'OK' });
    service.answerNext('workspace', { status: 500, body: {} });
    const applied = saver.save();
    service.docs.workspace = { value: PORTING, version: 5 };
    await vi.runAllTimersAsync();
    expect(await applied).toBe('failed');
    expect(saver.status).toBe(SAVE_FAILED_MESSAGE);

    // Back to what the section last saved: the flush or the debounce writes it all the same.
    current = FRONT;
    expect(saver.dirty).toBe(false);
    saver.changed();
    await vi.advanceTimersByTimeAsync(450);
    await vi.runAllTimersAsync();
    expect(saver.status).toBe('');
    expect(service.docs.workspace).toEqual({ value: FRONT, version: 6 });
    expect(service.puts().at(-1)?.body).toEqual({ value: FRONT, version: 5 });
  });

  it('sends nothing when the failed write never arrived, and the failure clears', async () => {
    current = PORTING;
    service.answerNext('workspace', { status: 500, body: {} });
    const failed = saver.save();
    await vi.runAllTimersAsync();
    expect(await failed).toBe('failed');

    current = FRONT;
    const retried = saver.save();
    await vi.runAllTimersAsync();
    expect(await retried).toBe('saved');
    expect(saver.status).toBe('');
    expect(service.puts()).toHaveLength(1);
    expect(service.docs.workspace).toEqual({ value: FRONT, version: 4 });
    // With nothing failed and nothing changed, a save does nothing at all.
    expect(await saver.save()).toBe('unchanged');
  });
});
