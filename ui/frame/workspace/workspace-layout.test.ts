import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { raisePlanLimit, RepositoryError, type Repository } from '#repository/index.ts';
import type { BootstrapData } from '../bootstrap';
import { fakePlatform, renderWith } from '../fake-platform';
import { click, userEvents } from '../feedback/fake-events';
import { feedbackFor, installFeedback } from '../feedback/mount';
import WorkspaceHarness from './WorkspaceHarness.test.svelte';
import { WorkspaceView } from './workspace-view.svelte';

const DATA: BootstrapData = {
  user: { id: 'u1', name: 'Ada Lovelace', email: 'ada@example.com', image: null },
  googleConnected: false,
  usage: { includedMinutes: 150, usedMinutes: 0 },
  dashboard: {}
};

beforeEach(() => {
  // jsdom has neither media queries nor modal dialogs.
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    addEventListener() {},
    removeEventListener() {}
  })) as never;
  HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
    this.open = true;
  };
  HTMLDialogElement.prototype.close = function (this: HTMLDialogElement) {
    this.open = false;
  };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(platform = fakePlatform({ path: '/app/assistants' })) {
  let repository!: Repository;
  let view!: WorkspaceView;
  const onready = (r: Repository, v: WorkspaceView) => {
    repository = r;
    view = v;
  };
  renderWith(WorkspaceHarness, platform, { data: DATA, onready });
  return { platform, repository, view };
}

async function chooseSignOut() {
  await fireEvent.click(screen.getByRole('button', { name: 'Account menu' }));
  await fireEvent.click(await screen.findByRole('menuitem', { name: 'Sign out' }));
}

describe('signing out of the workspace', () => {
  it.each<[string, () => Promise<void>, boolean, string | null]>([
    ['signs out once the sections’ edits are stored', async () => {}, true, null],
    [
      'stays signed in when a section cannot store its edits',
      async () => Promise.reject(new RepositoryError('Changes could not be saved.')),
      false,
      'Unable to connect. Please try again.'
    ]
  ])('%s', async (_, hook, signedOut, alert) => {
    const { platform, repository } = mount();
    repository.onFlush(hook);
    await chooseSignOut();
    await waitFor(() => expect(platform.signOut).toHaveBeenCalledTimes(signedOut ? 1 : 0));
    if (alert) expect((await screen.findByRole('alert')).textContent).toContain(alert);
    expect(platform.sessionEnded).toHaveBeenCalledTimes(signedOut ? 1 : 0);
  });

  it('stays signed in while the workspace document has a save error', async () => {
    const { platform, view } = mount();
    view.saveError = 'Unable to save. Please retry.';
    await chooseSignOut();
    await act();
    expect(platform.signOut).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toContain('Unable to save. Please retry.');
  });
});

describe('the plan-limit dialog', () => {
  it.each([
    [
      'Custom voice',
      'Your Free plan does not include Custom voice. Free includes one agent and preset voices. Paid plan changes are not available yet.'
    ],
    [
      '',
      'Your Free plan does not include this feature. Free includes one agent and preset voices. Paid plan changes are not available yet.'
    ]
  ])('names the feature %j', async (feature, text) => {
    const { view } = mount();
    view.openCreation();
    await act(() => raisePlanLimit(feature));
    const dialog = screen.getByRole('dialog', { name: 'Free plan limit' });
    expect(within(dialog).getByText(text).tagName).toBe('P');
    expect(
      within(dialog)
        .getAllByRole('button')
        .map((button) => button.getAttribute('aria-label') ?? button.textContent?.trim())
    ).toEqual(['Close dialog', 'Close', 'View plans']);
    expect(view.creating).toBe(false);
  });

  it('"View plans" closes it and opens the subscription', async () => {
    const { platform } = mount();
    await act(() => raisePlanLimit('additional agents'));
    await fireEvent.click(screen.getByRole('button', { name: 'View plans' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(platform.navigate).toHaveBeenCalledWith('/app/subscription');
  });
});

describe('the toasts', () => {
  it('shows a notice for 5000 ms from its latest text, and dismisses it at once', async () => {
    vi.useFakeTimers();
    const { view } = mount();
    await act(() => view.showToast('Saved.'));
    await act(() => vi.advanceTimersByTime(3000));
    await act(() => view.showToast('Saved again.'));
    await act(() => vi.advanceTimersByTime(4999));
    expect(screen.getByRole('status').textContent).toContain('Saved again.');
    await act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('Saved again.')).toBeNull();

    await act(() => view.showToast('Done.'));
    await fireEvent.click(screen.getByRole('button', { name: 'Dismiss notification' }));
    expect(screen.queryByText('Done.')).toBeNull();
  });

  it('shows the save error with "Retry" as an alert', async () => {
    const { view } = mount();
    await act(() => (view.saveError = 'Data changed in another tab. Reload before saving.'));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Data changed in another tab. Reload before saving.');
    expect(within(alert).getByRole('button', { name: 'Retry' })).toBeTruthy();
  });

  it('keeps a swiped-away save error hidden until the next error', () => {
    const view = new WorkspaceView(() => '/app/assistants');
    const steps: [string, () => void][] = [
      ['error', () => (view.saveError = 'Unable to save. Please retry.')],
      ['swiped', view.hideSaveError],
      ['same error again', () => (view.saveError = 'Unable to save. Please retry.')],
      ['saved', () => (view.saveError = '')],
      ['next error', () => (view.saveError = 'Unable to save. Please retry.')]
    ];
    const shown = steps.map(([step, run]) => (run(), [step, view.shownSaveError]));
    expect(shown).toEqual([
      ['error', 'Unable to save. Please retry.'],
      ['swiped', ''],
      ['same error again', ''],
      ['saved', ''],
      ['next error', 'Unable to save. Please retry.']
    ]);
  });
});

describe('menu sounds', () => {
  it('plays "open" and "close" once each when the trigger is pressed', async () => {
    const player = feedbackFor(document);
    const play = vi.spyOn(player, 'play').mockImplementation(() => {});
    const user = userEvents();
    const uninstall = installFeedback(document, player, { isTrusted: user.isTrusted, setTimer: () => 0 });
    try {
      mount();
      const trigger = screen.getByRole('button', { name: 'Account menu' });
      user.fire(trigger, click());
      await screen.findByRole('menuitem', { name: 'Sign out' });
      expect(play.mock.calls.map(([kind]) => kind)).toEqual(['open']);
      user.fire(trigger, click());
      await waitFor(() => expect(screen.queryByRole('menuitem', { name: 'Sign out' })).toBeNull());
      expect(play.mock.calls.map(([kind]) => kind)).toEqual(['open', 'close']);
    } finally {
      uninstall();
      play.mockRestore();
    }
  });
});
