import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import type { Component } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakePlatform } from '#frame/fake-platform.ts';
import { PLATFORM_CONTEXT_KEY } from '#frame/platform.ts';
import { createRepository } from '#repository/repository.ts';
import { REPOSITORY_CONTEXT_KEY } from '#repository/context.ts';
import TasksPanel from './TasksPanel.svelte';

afterEach(cleanup);

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

const runningGroup = {
  id: 'g1',
  title: 'Plumber quotes',
  goal: 'Find the cheapest plumber this week',
  category: 'quotes',
  status: 'running',
  location: 'Leeds',
  totalSteps: 3,
  items: [
    {
      id: 'i0',
      position: 0,
      contactName: 'Ace Plumbing',
      externalNumber: '+441130000001',
      status: 'completed',
      purpose: 'Quote',
      priceQuote: '£120'
    },
    {
      id: 'i1',
      position: 1,
      contactName: 'Best Pipes',
      externalNumber: '+441130000002',
      status: 'completed',
      purpose: 'Quote',
      priceQuote: '£95.50'
    },
    {
      id: 'i2',
      position: 2,
      contactName: 'City Drains',
      externalNumber: '+441130000003',
      status: 'waiting-hold',
      purpose: 'Ask for a quote',
      sessionId: 's1',
      alertRequested: true
    }
  ]
};

function mount(listing: unknown, recurring: unknown[] = []) {
  const posts: unknown[] = [];
  const request = vi.fn(async (input: unknown, init?: RequestInit) => {
    if (init?.method === 'POST') {
      posts.push(JSON.parse(String(init.body)));
      return json({ ok: true });
    }
    if (String(input).startsWith('/app/data/')) return json({ value: recurring, version: 1 });
    return json(listing);
  });
  const platform = { ...fakePlatform({ path: '/app/assistants' }), request };
  const repository = createRepository({ recurring: { value: recurring, version: 1 } }, request);
  const props = { agentId: 'a1', onadd: vi.fn(), onedit: vi.fn(), oncompleted: vi.fn() };
  render(TasksPanel as Component<typeof props>, {
    props,
    context: new Map<unknown, unknown>([
      [PLATFORM_CONTEXT_KEY, platform],
      [REPOSITORY_CONTEXT_KEY, repository]
    ])
  });
  return { posts, props };
}

describe('the tasks panel', () => {
  it('shows empty states under the three disclosures', async () => {
    mount({});
    expect(await screen.findByText('No one-time or call tasks')).toBeTruthy();
    expect(screen.getByText('No callbacks or follow-ups')).toBeTruthy();
    expect(screen.getByText('No recurring tasks')).toBeTruthy();
    expect(screen.getByText('Add a task to plan something that repeats.')).toBeTruthy();
    expect(screen.getByText('0 total')).toBeTruthy();
    expect(screen.getByText('0 open').closest('details')?.open).toBe(false);
  });

  it('opens the running group with its live banner, comparison and calls, and steps in', async () => {
    const { posts } = mount({ taskGroups: [runningGroup] });
    const toggle = await screen.findByRole('button', { name: /Plumber quotes/ });
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(within(toggle).getByText('Needs you')).toBeTruthy();
    expect(within(toggle).getByText('Quotes & comparison · Leeds · 2/3 targets processed')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Waiting on hold · City Drains' })).toBeTruthy();
    expect(screen.getByText('AI speech is paused while on hold. Phone charges still apply.')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('Your assistant requested help with this call.');
    expect(screen.getByRole('heading', { name: 'Quotes so far' })).toBeTruthy();
    expect(screen.getByText('Lowest quoted price · £95.50 · Best Pipes')).toBeTruthy();
    const rows = within(screen.getByRole('list', { name: 'Grouped task calls' })).getAllByRole('listitem');
    expect(rows.map((row) => row.getAttribute('data-status'))).toEqual(['completed', 'completed', 'waiting-hold']);
    const controls = screen.getByRole('group', { name: 'Live call controls' });
    expect(
      within(controls)
        .getAllByRole('button')
        .map((button) => button.textContent)
    ).toEqual(['Join call', 'Take over', 'Resume AI', 'Press 1', 'Hang up']);
    await fireEvent.click(within(controls).getByRole('button', { name: 'Press 1' }));
    await vi.waitFor(() => expect(posts).toEqual([{ kind: 'group', id: 'g1', action: 'step-in-dtmf', digits: '1' }]));

    await fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(document.getElementById('task-group-detail-g1')?.hidden).toBe(true);
  });

  it('lists open follow-ups with their actions and the agent’s own recurring tasks', async () => {
    const recurring = [
      { id: 'r1', agentId: 'a1', title: 'Stock check', instructions: 'Call the supplier', schedule: 'Mondays 9:00' },
      { id: 'r2', agentId: 'a2', title: 'Someone else’s', instructions: 'x', schedule: 'daily' }
    ];
    const { posts, props } = mount(
      {
        tasks: [
          {
            id: 'f1',
            version: 7,
            category: 'callback',
            status: 'open',
            actionStatus: 'Waiting',
            contactName: 'Ana',
            externalNumber: '+15550100',
            urgentFlagged: true
          }
        ]
      },
      recurring
    );
    expect(await screen.findByText('Callback request')).toBeTruthy();
    expect(screen.getByText('1 open').closest('details')?.open).toBe(true);
    expect(screen.getByText('Urgent')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Call customer' }));
    await vi.waitFor(() => expect(posts).toEqual([{ id: 'f1', version: 7, action: 'call-customer' }]));

    expect(screen.getByText('1 scheduled')).toBeTruthy();
    expect(screen.queryByText('Someone else’s')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: /Stock check/ }));
    await fireEvent.click(screen.getByRole('button', { name: 'Edit task' }));
    expect(props.onedit).toHaveBeenCalledWith(expect.objectContaining({ id: 'r1' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Add task' }));
    expect(props.onadd).toHaveBeenCalledTimes(1);
  });
});
