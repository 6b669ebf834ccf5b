import { describe, expect, it, vi } from 'vitest';
import type { FollowUpTask } from '#calls/tasks/task-records.ts';
import { FOLLOW_UP_ACTION_FAILED, followUpLines } from './follow-up-lines';
import { FollowUps } from './follow-ups.svelte';

const task = (changes: Partial<FollowUpTask> = {}): FollowUpTask => ({
  id: 't1',
  version: 3,
  category: 'complaint',
  status: 'open',
  actionStatus: 'needs-review',
  contactName: 'Ann Lee',
  externalNumber: '+14155550142',
  urgentFlagged: false,
  ...changes
});

const labels = (t: FollowUpTask) => followUpLines(t).actions.map(({ label }) => label);

describe('a follow-up in the phone editor', () => {
  it.each([
    ['booking-approval', {}, ['Approve booking', 'Decline request'], ''],
    [
      'booking-review',
      {},
      ['Check booking outcome'],
      'Booking outcome unconfirmed. Check before taking another action.'
    ],
    ['callback', {}, ['Call customer', 'Mark completed', 'Cancel task'], ''],
    [
      'callback',
      { callbackCallId: 'c1' },
      ['Mark completed', 'Cancel task'],
      'Callback requested. Check call history for its outcome.'
    ],
    [
      'callback',
      { callbackCallId: 'c1', callbackStatus: 'completed' },
      ['Mark completed', 'Cancel task'],
      'Callback completed. Check call history for its outcome.'
    ],
    ['message', { status: 'completed' }, [], '']
  ])('%s %j offers %j', (category, changes, actions, note) => {
    const t = task({ category, ...changes });
    expect(labels(t)).toEqual(actions);
    expect(followUpLines(t).note).toBe(note);
  });

  it('names the contact, or the number alone, and the task group', () => {
    expect(followUpLines(task({ taskGroupTitle: 'Quotes' })).contact).toBe('Ann Lee · +14155550142 · Quotes');
    expect(followUpLines(task({ contactName: undefined })).contact).toBe('+14155550142');
  });
});

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

describe('the follow-ups list', () => {
  it('reports the open count, posts actions with the version read and reloads whatever the outcome', async () => {
    const oncount = vi.fn();
    const request = vi.fn(async (..._: unknown[]) =>
      json({ tasks: [task(), task({ id: 't2', status: 'completed' })] })
    );
    const list = new FollowUps({ agentId: 'a1', request, oncount });
    await list.load();
    expect(request.mock.calls[0]![0]).toBe('/app/telephony/tasks?agentId=a1');
    expect(oncount).toHaveBeenLastCalledWith(1);

    request.mockResolvedValueOnce(json({ message: 'This task changed. Reload and try again.' }, 409));
    await list.act(list.tasks[0]!, 'complete');
    const [path, init] = request.mock.calls[1] as [string, RequestInit];
    expect(path).toBe('/app/telephony/tasks');
    expect(JSON.parse(init.body as string)).toEqual({ id: 't1', version: 3, action: 'complete' });
    expect(list.alert).toBe('This task changed. Reload and try again.');
    expect(request).toHaveBeenCalledTimes(3);

    request.mockRejectedValueOnce(new TypeError('offline'));
    await list.act(list.tasks[0]!, 'cancel');
    expect(list.alert).toBe(FOLLOW_UP_ACTION_FAILED);
    expect(list.busy).toBe(false);
  });

  it('keeps the list when a load fails and ignores an answer that arrives after it stopped', async () => {
    let answer: (response: Response) => void = () => {};
    const request = vi.fn(async (..._: unknown[]) => json({ tasks: [task()] }));
    const list = new FollowUps({ agentId: 'a1', request, oncount: () => {} });
    await list.load();
    request.mockResolvedValueOnce(json({}, 500));
    await list.load();
    expect(list.tasks).toHaveLength(1);

    request.mockImplementationOnce(() => new Promise<Response>((resolve) => (answer = resolve)));
    const late = list.load();
    list.stop();
    answer(json({ tasks: [] }));
    await late;
    expect(list.tasks).toHaveLength(1);
    expect((request.mock.calls[2]![1] as RequestInit).signal?.aborted).toBe(true);
  });
});
