// The Contacts page against the local service: adding, searching, editing and deleting contacts,
// each change saved as the whole contacts document.
import { test, expect } from './fixtures';
import { signInFirst, signedInToken } from './accounts';
import { createFirstAgent } from './agents';

test('contacts are added, found, edited and deleted, and the document follows', async ({ page, backend }) => {
  const email = await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Front desk');
  await page.getByRole('button', { name: 'Contacts', exact: true }).click();
  await expect(page.getByRole('heading', { name: 'Make room for your people' })).toBeVisible();

  await page.getByRole('button', { name: 'Add your first contact' }).click();
  let dialog = page.getByRole('dialog', { name: 'Add contact' });
  await dialog.getByLabel('Name').fill('Maya Chen');
  await dialog.getByLabel('Phone number').fill('555 01');
  await dialog.getByRole('button', { name: 'Save contact' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Enter a valid phone number with 7–15 digits.');
  await dialog.getByLabel('Phone number').fill('+1 (415) 555-0142');
  await dialog.getByLabel('All day').uncheck();
  await dialog.getByLabel('From').fill('22:00');
  await dialog.getByLabel('Until').fill('06:00');
  await expect(dialog.getByText(/^Ends the following day\. Times in /)).toBeVisible();
  await dialog.getByRole('button', { name: 'Save contact' }).click();
  await expect(dialog).toHaveCount(0);

  await page.getByRole('button', { name: 'Add contact' }).click();
  dialog = page.getByRole('dialog', { name: 'Add contact' });
  await dialog.getByLabel('Name').fill('Zoë Adams');
  await dialog.getByLabel('Phone number').fill('14155550142');
  await dialog.getByRole('button', { name: 'Save contact' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('A contact with this phone number already exists.');
  await dialog.getByLabel('Phone number').fill('+44 20 7946 0123');
  await dialog.getByLabel('Call handling').selectOption('Block calls');
  await dialog.getByRole('button', { name: 'Save contact' }).click();
  await expect(dialog).toHaveCount(0);

  await expect(page.getByText('2 contacts')).toBeVisible();
  await expect(page.getByRole('group', { name: 'Contacts Z' }).getByText('Block calls')).toBeVisible();
  await page.getByRole('searchbox', { name: 'Search contacts' }).fill('4155');
  await expect(page.getByText('1 contact', { exact: true })).toBeVisible();
  await page.getByRole('searchbox', { name: 'Search contacts' }).fill('zoe');
  await page.getByRole('button', { name: 'Edit Zoë Adams' }).click();
  dialog = page.getByRole('dialog', { name: 'Edit contact' });
  await dialog.getByRole('button', { name: 'Friday' }).click();
  await dialog.getByLabel('Name').fill('Zoë Adams-Lee');
  await dialog.getByRole('button', { name: 'Save changes' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole('searchbox', { name: 'Search contacts' })).toHaveValue('');

  const token = await signedInToken(backend, email, 'correct horse battery');
  const stored = await (
    await fetch(`${backend.url}/app/data/contacts`, { headers: { Authorization: `Bearer ${token}` } })
  ).json();
  expect(stored.value.map((c: { name: string }) => c.name)).toEqual(['Maya Chen', 'Zoë Adams-Lee']);
  expect(stored.value[0].rule).toMatchObject({ allDay: false, start: '22:00', end: '06:00', assistant: 'Front desk' });
  expect(stored.value[1].rule.days).not.toContain('Friday');

  await page.getByRole('button', { name: 'Edit Maya Chen' }).click();
  await page.getByRole('dialog', { name: 'Edit contact' }).getByRole('button', { name: 'Delete contact' }).click();
  await expect(page.getByText('1 contact', { exact: true })).toBeVisible();
  await page.reload();
  await expect(page.getByRole('button', { name: 'Edit Zoë Adams-Lee' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Edit Maya Chen' })).toHaveCount(0);
});
