import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import PanelProbe from './PanelProbe.test.svelte';
import type { ProposedAction } from './proposed-action';
import type { Timers } from './proposed-actions.svelte';

afterEach(cleanup);

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
const noTimers: Timers = { set: () => 0, clear: () => {} };

const instructions = (
  id: string,
  executionId: string,
  title: string,
  status = 'awaiting_approval'
): ProposedAction => ({
  id,
  executionId,
  status,
  payload: { type: 'instructions', title, instructions: `Text of ${title}` }
});
const memory = (id: string, operation: string, shareWithCalls: boolean): ProposedAction => ({
  id,
  executionId: 'r1',
  status: 'awaiting_approval',
  payload: {
    type: 'memory',
    operation,
    source: 'conversation',
    title: 'Hours',
    reason: 'Asked',
    content: 'Open 9–5',
    expectedMemory: { state: 'saved', content: 'Open 9–5', shareWithCalls }
  }
});

function mount(listed: ProposedAction[], decisions: (Response | Promise<Response>)[] = []) {
  const posts: unknown[] = [];
  const request = vi.fn(async (input: unknown, init?: RequestInit) => {
    if (init?.method === 'POST') {
      posts.push(JSON.parse(String(init.body)));
      return decisions.shift() ?? json({});
    }
    return String(input).endsWith('agent=g') ? json(listed) : json([]);
  });
  const view = render(PanelProbe, {
    props: { options: { request, reload: async () => {}, timers: noTimers }, agentId: 'g', requestIds: ['r1', 'r2'] }
  });
  return { posts, request, view };
}

const region = async (requestId: string) =>
  within(document.querySelector(`[data-request="${requestId}"]`) as HTMLElement).findByRole('group', {
    name: 'Proposed actions'
  });
const cardTitles = (container: HTMLElement) =>
  within(container)
    .getAllByRole('region')
    .map((card) => card.getAttribute('aria-label'));

describe('the proposed actions under a chat request', () => {
  it('shows the request’s own actions, latest first, and nothing under a request without any', async () => {
    mount([
      instructions('a', 'r1', 'First'),
      instructions('b', 'r3', 'Other'),
      instructions('c', 'r1', 'Second', 'completed')
    ]);
    const first = await region('r1');
    expect(cardTitles(first).filter((t) => t !== 'Proposed actions')).toEqual(['Second', 'First']);
    // The open one's status line is there already, empty until the decision.
    expect(
      within(first)
        .getAllByRole('status')
        .map((status) => status.textContent)
    ).toEqual(['Instructions updated', '']);
    expect(document.querySelector('[data-request="r2"]')?.children).toHaveLength(0);
  });

  it('approving disables the buttons while sending, then shows the pending status', async () => {
    let accept: (response: Response) => void = () => {};
    const { posts } = mount([instructions('a', 'r1', 'First')], [new Promise((resolve) => (accept = resolve))]);
    const card = await region('r1');
    await fireEvent.click(within(card).getByRole('button', { name: 'Approve instructions' }));
    expect(within(card).getByRole('button', { name: 'Reject' })).toHaveProperty('disabled', true);
    accept(json({}));
    await vi.waitFor(() => expect(within(card).getByRole('status').textContent).toBe('Applying…'));
    expect(within(card).queryByRole('button', { name: 'Approve instructions' })).toBeNull();
    expect(posts).toEqual([{ id: 'a', action: 'approve' }]);
  });

  it('shows a refused decision as an alert and keeps the buttons', async () => {
    mount([instructions('a', 'r1', 'First')], [json({}, 409)]);
    const card = await region('r1');
    await fireEvent.click(within(card).getByRole('button', { name: 'Reject' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Action could not be updated. Please retry.');
    expect(within(card).getByRole('button', { name: 'Reject' })).toHaveProperty('disabled', false);
  });

  it('sends the share choice made on the card, and offers none for a deletion', async () => {
    const { posts } = mount([memory('m', 'edit', false), memory('d', 'delete', true)]);
    const cards = await region('r1');
    const [deletion, edit] = within(cards).getAllByRole('region', { name: /knowledge\?$/ });
    expect(within(deletion).queryByRole('checkbox')).toBeNull();
    const share = within(edit).getByRole('checkbox', { name: 'Allow the assistant to use this knowledge on calls' });
    expect(share).toHaveProperty('checked', false);
    await fireEvent.click(share);
    expect(share).toHaveProperty('checked', true);
    await fireEvent.click(within(edit).getByRole('button', { name: 'Update knowledge' }));
    await fireEvent.click(await within(deletion).findByRole('button', { name: 'Delete knowledge' }));
    await vi.waitFor(() => expect(posts).toHaveLength(2));
    expect(posts).toEqual([
      { id: 'm', action: 'approve', shareWithCalls: true },
      { id: 'd', action: 'approve' }
    ]);
  });

  it('follows the agent the panel shows', async () => {
    const { view, request } = mount([instructions('a', 'r1', 'First')]);
    await region('r1');
    await view.rerender({ agentId: 'h' });
    await vi.waitFor(() => expect(document.querySelector('[data-request="r1"]')?.children).toHaveLength(0));
    expect(request.mock.calls.map(([url]) => url)).toEqual(['/app/agent-jobs?agent=g', '/app/agent-jobs?agent=h']);
  });
});
