import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, onTestFinished } from 'vitest';
import { fakePlatform, renderWith } from '#frame/fake-platform.ts';
import { callRecord } from './call-fixtures';
import CallHistory from './CallHistory.svelte';
import { FakeService, json } from './fake-service';

afterEach(cleanup);

const LIST = '/app/telephony/calls?';

/** Opens the row holding `inside` with its disclosure button. */
async function expand(inside: HTMLElement) {
  const toggle = inside.closest('button[aria-expanded]')!;
  expect(toggle.getAttribute('aria-expanded')).toBe('false');
  await fireEvent.click(toggle);
  expect(toggle.getAttribute('aria-expanded')).toBe('true');
}

const openRow = () => document.querySelector('[data-call-id]:has(> button[aria-expanded="true"])') as HTMLElement;

function show(props: Record<string, unknown>, service: FakeService) {
  const platform = { ...fakePlatform({ path: '/app/calls' }), request: service.request };
  renderWith(CallHistory, platform, props);
  return platform;
}

const running = callRecord({
  id: 'live-1',
  status: 'in-progress',
  connectedAt: '2026-03-04T15:30:05Z',
  endedAt: undefined,
  contactName: 'Maria Lopez',
  taskTitle: 'Supplier check',
  dtmfHistory: ['1', '2'],
  handoffNumber: '+15550199',
  alertReason: 'Water is coming through the ceiling',
  hasRecording: true,
  hasTranscript: true,
  actions: [
    { id: 'a1', kind: 'follow-up', status: 'open', reference: 'task 7' },
    { id: 'a2', kind: 'note', status: 'done', reference: 'n1' }
  ]
});

describe('the call history view', () => {
  it('on the Calls page with a call parameter shows only "All calls" and that call expanded, in its order', async () => {
    const service = new FakeService()
      .on(LIST, () => json({ calls: [running], next: null }))
      .on(/transcript$/, () => json({ summary: '  Leak reported.  ', text: 'Caller: help!\nAgent: On it.' }));
    const platform = show({ initialCallId: 'live-1', agents: [{ id: 'agent-1', name: 'Front desk' }] }, service);
    expect(screen.getByRole('link', { name: 'All calls' }).getAttribute('href')).toBe('/app/calls');
    expect(screen.queryByLabelText('Search calls')).toBeNull();
    expect(screen.queryByLabelText('Agent')).toBeNull();
    await screen.findByText('Leak reported.');
    expect(service.paths(LIST)).toEqual(['/app/telephony/calls?agentId=&q=&call=live-1']);

    const detail = openRow();
    const order = [
      'Front desk · Supplier check',
      'Pressed 1, 2',
      '+15550199',
      'Water is coming through the ceiling',
      'Join via human handoff number',
      'follow-up · open',
      'Listen live',
      'Load recording',
      'Leak reported.'
    ];
    const text = detail.textContent ?? '';
    const positions = order.map((part) => text.indexOf(part));
    expect(positions.every((at) => at >= 0)).toBe(true);
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
    expect(within(detail).getByText('Caller: help!', { exact: false }).textContent).toBe(
      'Caller: help!\nAgent: On it.'
    );

    // Only a follow-up or approval with a reference links to its task.
    expect(within(detail).getAllByRole('button', { name: 'View task' })).toHaveLength(1);
    await fireEvent.click(within(detail).getByRole('button', { name: 'View task' }));
    expect(platform.navigate).toHaveBeenCalledWith('/app/assistants?phone=setup&agent=agent-1&task=task%207');
  });

  it('in an agent panel searches that agent, names only the task, and shows the empty state', async () => {
    const service = new FakeService().on(LIST, () => json({ calls: [], next: null }));
    show({ agentId: 'agent-1' }, service);
    expect(screen.getByRole('status').textContent).toBe('Loading call history…');
    await screen.findByText('No calls yet.');
    expect(screen.queryByLabelText('Agent')).toBeNull();
    expect(screen.getByLabelText('Search calls').getAttribute('maxlength')).toBe('200');
    expect(service.paths()).toEqual(['/app/telephony/calls?agentId=agent-1&q=']);

    service.on(LIST, () => json({ calls: [{ ...running, id: 'c2' }], next: 'older' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Refresh call history' }));
    await expand(await screen.findByText('Maria Lopez'));
    const detail = await waitFor(() => openRow());
    expect(within(detail).getByText('Supplier check')).toBeTruthy();
    expect(within(detail).queryByText(/Front desk/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Load earlier calls' })).toBeTruthy();
  });

  it('shows the waiting texts without asking, and the failure texts when the transcript fails', async () => {
    const pending = callRecord({ id: 'p1', status: 'completed' });
    const failing = callRecord({ id: 'f1', status: 'completed', hasSummary: true, contactName: 'Failing' });
    const service = new FakeService()
      .on(LIST, () => json({ calls: [pending, failing], next: null }))
      .on(/transcript$/, () => json({}, 500));
    show({ agentId: 'agent-1', initialCallId: 'p1' }, service);
    await screen.findByText('We’re still working on the summary.');
    expect(screen.getByText('We’re still working on the transcript.')).toBeTruthy();
    expect(service.paths('/app/telephony/calls/')).toEqual([]);

    await expand(screen.getByText('Failing'));
    expect((await screen.findByRole('alert')).textContent).toBe('Transcript could not be loaded.');
    expect(screen.getByText('Summary could not be loaded.')).toBeTruthy();
    expect(service.paths('/app/telephony/calls/')).toEqual(['/app/telephony/calls/f1/transcript']);
  });

  it('labels the recording button by the download’s state', async () => {
    const service = new FakeService().on(LIST, () =>
      json({ calls: [callRecord({ id: 'r1', hasRecording: true })], next: null })
    );
    show({ agentId: 'agent-1', initialCallId: 'r1' }, service);
    const held = service.hold(/recording$/);
    await fireEvent.click(await screen.findByRole('button', { name: 'Load recording' }));
    expect((screen.getByRole('button', { name: 'Loading recording…' }) as HTMLButtonElement).disabled).toBe(true);
    held.release(json({}, 404));
    expect(await screen.findByRole('button', { name: 'Retry recording' })).toBeTruthy();
  });
  it('draws a long history near the view, announced as one list, and keeps the open and focused rows drawn', async () => {
    const calls = Array.from({ length: 400 }, (_, i) => callRecord({ id: `c${i}`, contactName: `Caller ${i}` }));
    const service = new FakeService().on(LIST, () => json({ calls, next: null }));
    // jsdom lays nothing out and has no scrollIntoView: record whom the view asks to show.
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    onTestFinished(() => {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    });
    show({ agentId: 'agent-1', initialCallId: 'c350' }, service);
    const list = await screen.findByRole('list', { name: 'Calls' });
    const items = () => within(list).getAllByRole('listitem');
    await waitFor(() => expect(items().length).toBeGreaterThan(5));
    expect(items().length).toBeLessThan(60);
    expect(items().every((item) => item.getAttribute('aria-setsize') === '400')).toBe(true);
    const positions = items().map((item) => Number(item.getAttribute('aria-posinset')));
    expect(positions.slice(0, 3)).toEqual([1, 2, 3]);
    // The call the view opened with is drawn expanded, far from the top, in its place.
    expect(positions.at(-1)).toBe(351);
    expect(openRow().textContent).toContain('Caller 350');
    expect(items().at(-1)!.style.marginTop).not.toBe('');
    // It is scrolled into view once, however often the list is drawn again.
    expect(scrolled).toEqual([items().at(-1)]);

    // A focused row stays drawn once the open one closes.
    const toggle = within(items().at(-1)!).getAllByRole('button')[0];
    toggle.focus();
    await fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(items().at(-1)!.getAttribute('aria-posinset')).toBe('351');
    toggle.blur();
    await waitFor(() => expect(items().at(-1)!.getAttribute('aria-posinset')).not.toBe('351'));
  });
});
