import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { fakeDataService } from './fake-data-service';
import { createRepository } from './repository';
import SaveStatus from './SaveStatus.svelte';
import { settingsFields } from './settings-document';
import { createSettingsSaver } from './settings-save';

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

it('shows why a save failed and offers “Retry saving” until the settings are saved', async () => {
  const service = fakeDataService();
  const fields = settingsFields(null);
  const saver = createSettingsSaver({ repository: createRepository({}, service.request), initial: fields });
  render(SaveStatus, { props: { saver } });
  expect(screen.getByRole('status').textContent).toBe('');
  expect(screen.queryByRole('button')).toBeNull();

  service.answerNext('product', {
    status: 500,
    body: { message: 'The settings could not be saved: plan must be one of the four.' }
  });
  saver.change({ ...fields, memories: false });
  await vi.advanceTimersByTimeAsync(410);
  expect(screen.getByRole('status').textContent).toBe('The settings could not be saved: plan must be one of the four.');

  await fireEvent.click(screen.getByRole('button', { name: 'Retry saving' }));
  await vi.advanceTimersByTimeAsync(10);
  await tick();
  expect(service.puts()).toHaveLength(2);
  expect(screen.getByRole('status').textContent).toBe('');
  expect(screen.queryByRole('button', { name: 'Retry saving' })).toBeNull();
});
