// The chaos walk's workspace screens and dialogs: the conversation, the agent editor's tabs, the
// tasks panel, knowledge with a file upload, the files dialog, contacts added and edited, the
// command palette, the settings tabs with a saved name, the calendar connector, a simulated
// voice call and the plan-limit dialog.
import type { Page } from '@playwright/test';
import { expect } from './fixtures';
import type { WalkAccount } from './chaos-support';

export type Round = 'chaos' | 'check';

export interface Screen {
  name: string;
  kind: 'screen' | 'dialog';
  /** Opens the screen and performs its main action; `round` tells the chaos pass from the check. */
  act(page: Page, round: Round): Promise<void>;
  /** Once the faults have stopped: the screen's own data is shown, and nothing was saved twice. */
  check(page: Page, email: string): Promise<void>;
}

const AGENT = 'Front desk';

export const nav = (page: Page, section: string) =>
  page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: section, exact: true }).click();

/** Shows an agent's conversation. */
export async function selectAgent(page: Page, name: string) {
  await nav(page, 'Assistants');
  const row = page.locator('ul.conversations button').filter({ hasText: name }).first();
  if ((await row.getAttribute('aria-current')) !== 'true') await row.click();
  await expect(page.locator('header.conversation-header').getByRole('button', { name: `Edit ${name}` })).toBeVisible();
}

const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
const messages = (page: Page) => page.getByRole('list', { name: 'Messages' });
const openConversation = (page: Page) => selectAgent(page, AGENT);

async function openEditor(page: Page) {
  await openConversation(page);
  if (!(await editor(page).isVisible()))
    await page
      .locator('header.conversation-header')
      .getByRole('button', { name: `Edit ${AGENT}` })
      .click();
  await expect(editor(page)).toBeVisible();
}

async function openSettings(page: Page, tab: string) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('tab', { name: tab }).click();
}

interface Contacts {
  value: { name: string; phone: string }[];
}
interface Workspace {
  value: { agents: { name: string }[] };
}

export function workspaceScreens(account: WalkAccount): Screen[] {
  const contactNames = { chaos: 'Ravi Patel-Shah', check: 'Ravi P. Shah' };
  return [
    {
      name: 'conversation',
      kind: 'screen',
      async act(page, round) {
        await openConversation(page);
        const text = round === 'chaos' ? 'what can you do' : 'what can you do now';
        await page.getByRole('textbox', { name: 'Message' }).fill(text);
        await page.getByRole('button', { name: 'Send message' }).click();
        await expect(messages(page).locator('.message.user').last()).toContainText(text);
      },
      async check(page) {
        await expect(messages(page).locator('.message.assistant').last()).not.toBeEmpty({ timeout: 15_000 });
        await expect(page.getByText('Working…')).toHaveCount(0, { timeout: 15_000 });
      }
    },
    ...['Profile', 'Setup', 'Calls', 'Follow-ups'].map((tab): Screen => ({
      name: `agent editor: ${tab}`,
      kind: 'screen',
      async act(page, round) {
        await openEditor(page);
        await editor(page)
          .getByRole('tab', { name: new RegExp(`^${tab}`) })
          .click();
        if (tab === 'Profile') {
          await editor(page)
            .getByRole('button', { name: round === 'chaos' ? 'Teal avatar' : 'Violet avatar' })
            .click();
        }
      },
      async check(page) {
        await expect(editor(page).getByRole('tab', { name: new RegExp(`^${tab}`) })).toHaveAttribute(
          'aria-selected',
          'true'
        );
        await expect(editor(page).getByRole('tabpanel')).toBeVisible();
        if (tab === 'Profile') {
          await expect(editor(page).getByLabel('Name', { exact: true })).toHaveValue(AGENT);
          await expect(editor(page).getByRole('button', { name: 'Violet avatar' })).toHaveAttribute(
            'aria-pressed',
            'true'
          );
        }
        await editor(page).getByRole('button', { name: 'Close agent editor' }).click();
      }
    })),
    {
      name: 'tasks panel',
      kind: 'screen',
      async act(page) {
        await openConversation(page);
        await page.getByRole('button', { name: 'Tasks', exact: true }).click();
      },
      async check(page) {
        const panel = page.getByRole('complementary', { name: `Tasks for ${AGENT}` });
        await expect(panel.getByRole('heading', { name: 'Tasks' })).toBeVisible();
        await page.getByRole('button', { name: 'Tasks', exact: true }).click();
      }
    },
    {
      name: 'calls',
      kind: 'screen',
      async act(page) {
        await nav(page, 'Calls');
        await page.getByRole('button', { name: 'Refresh call history' }).click();
      },
      async check(page) {
        await expect(page.getByRole('region', { name: 'Calls' }).locator('[data-call-id]').first()).toBeVisible();
      }
    },
    {
      name: 'knowledge',
      kind: 'screen',
      async act(page, round) {
        await nav(page, 'Knowledge');
        await page.getByRole('radio', { name: 'Text' }).click();
        await page
          .getByRole('textbox', { name: 'Context title' })
          .fill(round === 'chaos' ? 'Parking' : 'Opening hours');
        await page.getByRole('textbox', { name: 'Text context' }).fill('Customers park behind the bakery.');
        await page.getByRole('checkbox', { name: 'Allow the assistant to use this knowledge on calls' }).check();
        await page.getByRole('button', { name: 'Save knowledge' }).click();
      },
      async check(page) {
        await expect(page.getByRole('heading', { name: 'Opening hours' })).toHaveCount(1);
        // A save that met a fault was made once or not at all.
        expect(await page.getByRole('heading', { name: 'Parking' }).count()).toBeLessThanOrEqual(1);
      }
    },
    {
      name: 'knowledge file upload',
      kind: 'screen',
      async act(page, round) {
        await nav(page, 'Knowledge');
        await page.getByRole('radio', { name: 'File' }).click();
        await page
          .getByLabel('Upload context files')
          .setInputFiles([{ name: `hours-${round}.txt`, mimeType: 'text/plain', buffer: Buffer.from('Open 8 to 6.') }]);
      },
      async check(page) {
        await expect(page.getByRole('heading', { name: 'hours-check.txt' })).toHaveCount(1);
        expect(await page.getByRole('heading', { name: 'hours-chaos.txt' }).count()).toBeLessThanOrEqual(1);
      }
    },
    {
      name: 'files',
      kind: 'dialog',
      async act(page) {
        await openConversation(page);
        await page.getByRole('button', { name: 'Files', exact: true }).click();
      },
      async check(page) {
        const dialog = page.getByRole('dialog', { name: 'Files' });
        await expect(dialog).toBeVisible();
        await dialog.getByRole('radio', { name: 'Document' }).click();
        await expect(dialog.getByRole('button', { name: 'Download hours-check.txt' })).toHaveCount(1);
        expect(await dialog.getByRole('button', { name: 'Download hours-chaos.txt' }).count()).toBeLessThanOrEqual(1);
      }
    },
    {
      name: 'simulated voice call',
      kind: 'dialog',
      async act(page) {
        await openConversation(page);
        await page.getByRole('button', { name: 'Call options' }).click();
        await page.getByRole('menuitem', { name: 'Simulate inbound call' }).click();
        await expect(page.getByRole('dialog', { name: 'Simulated inbound call' })).toBeVisible();
        // The call runs a while: greeting, the caller's microphone, the agent's answers.
        await page.waitForTimeout(3000);
      },
      async check(page) {
        const dialog = page.getByRole('dialog', { name: 'Simulated inbound call' });
        await expect(dialog.getByRole('status')).toHaveText(/Listening|Speaking|Thinking/, { timeout: 15_000 });
        await expect(dialog.getByRole('alert')).toHaveCount(0);
        await dialog.getByRole('button', { name: 'Close call' }).click();
      }
    },
    {
      name: 'contacts',
      kind: 'dialog',
      async act(page, round) {
        await nav(page, 'Contacts');
        await page.getByRole('button', { name: 'Add contact', exact: true }).click();
        const dialog = page.getByRole('dialog', { name: 'Add contact' });
        await dialog.getByLabel('Name').fill(round === 'chaos' ? 'Maya Chen' : 'Zoë Adams');
        await dialog.getByLabel('Phone number').fill(round === 'chaos' ? '+1 415 555 0142' : '+44 20 7946 0123');
        await dialog.getByRole('button', { name: 'Save contact' }).click();
        await expect(dialog).toHaveCount(0);
      },
      async check(page) {
        const contact = (name: string) => page.getByRole('main').getByRole('button', { name: `Edit ${name}` });
        await expect(contact('Zoë Adams')).toHaveCount(1);
        expect(await contact('Maya Chen').count()).toBeLessThanOrEqual(1);
      }
    },
    {
      name: 'contact edit',
      kind: 'dialog',
      async act(page, round) {
        await nav(page, 'Contacts');
        await page
          .getByRole('main')
          .getByRole('button', { name: /^Edit Ravi / })
          .click();
        const dialog = page.getByRole('dialog', { name: 'Edit contact' });
        await dialog.getByLabel('Name').fill(contactNames[round]);
        await dialog.getByRole('button', { name: 'Save changes' }).click();
        await expect(dialog).toHaveCount(0);
      },
      async check(page) {
        await expect(page.getByRole('main').getByRole('button', { name: `Edit ${contactNames.check}` })).toHaveCount(1);
        const { value } = await account.read<Contacts>('/app/data/contacts');
        expect(value.filter((c) => c.phone.replace(/\D/g, '') === '14155550177')).toHaveLength(1);
        expect(value.filter((c) => c.name === 'Zoë Adams')).toHaveLength(1);
      }
    },
    {
      name: 'command palette',
      kind: 'dialog',
      async act(page) {
        await page.keyboard.press('Control+k');
        const palette = page.getByRole('dialog', { name: 'Command palette' });
        await palette.getByRole('combobox').pressSequentially('Data controls');
        await expect(palette.getByRole('option').first()).toContainText('Data controls');
        await page.keyboard.press('Enter');
      },
      async check(page) {
        await expect(page.getByRole('dialog', { name: 'Command palette' })).toHaveCount(0);
        await expect(page.getByRole('tab', { name: 'Data controls' })).toHaveAttribute('aria-selected', 'true');
      }
    },
    ...['Account', 'Connectors', 'Usage', 'Billing', 'AI app connections', 'Data controls'].map((tab): Screen => ({
      name: `settings: ${tab}`,
      kind: 'screen',
      async act(page) {
        await openSettings(page, tab);
      },
      async check(page, email) {
        await expect(page.getByRole('tab', { name: tab })).toHaveAttribute('aria-selected', 'true');
        await expect(page.getByRole('tabpanel', { name: tab })).toBeVisible();
        await expect(page.getByRole('tabpanel', { name: tab })).not.toBeEmpty();
        if (tab === 'Account') await expect(page.getByRole('main').getByText(email).first()).toBeVisible();
      }
    })),
    {
      name: 'settings: name saved',
      kind: 'screen',
      async act(page, round) {
        await openSettings(page, 'Account');
        await page.getByRole('button', { name: 'Edit name' }).click();
        await page.getByRole('textbox', { name: 'Name' }).fill(round === 'chaos' ? 'Ada King' : 'Ada Byron');
        await page.getByRole('textbox', { name: 'Name' }).press('Enter');
      },
      async check(page) {
        await expect(page.getByRole('main').getByText('Ada Byron', { exact: true })).toBeVisible();
      }
    },
    {
      name: 'calendar connector',
      kind: 'dialog',
      async act(page) {
        await openSettings(page, 'Connectors');
        const rows = page.getByRole('tabpanel', { name: 'Connectors' }).getByRole('listitem');
        await rows.filter({ hasText: 'Calendar' }).getByRole('button', { name: 'Manage' }).click();
        const preview = page.getByRole('dialog', { name: 'Preview details' });
        const popup = page.waitForEvent('popup', { timeout: 5000 }).catch(() => null);
        await preview.getByRole('button', { name: /^(Connect|Reconnect) Calendar$/ }).click();
        await (await popup)?.close();
      },
      async check(page) {
        const preview = page.getByRole('dialog', { name: 'Preview details' });
        await expect(preview.getByRole('button', { name: 'Connect Calendar' })).toBeEnabled();
        await preview.getByRole('button', { name: 'Close preview' }).click();
      }
    },
    {
      // With agents present, "Create agent" asks for a plan with room for more.
      name: 'plan limit',
      kind: 'dialog',
      async act(page) {
        await nav(page, 'Assistants');
        await page.getByRole('button', { name: 'Create agent', exact: true }).first().click();
      },
      async check(page) {
        const dialog = page.getByRole('dialog', { name: 'Free plan limit' });
        await expect(dialog).toContainText('does not include additional agents');
        await dialog.getByRole('button', { name: 'Close', exact: true }).click();
        // Every edit of the agents was saved over the faults, none of them twice.
        await expect
          .poll(async () => (await account.read<Workspace>('/app/data/workspace')).value.agents.map(({ name }) => name))
          .toEqual(['Front desk', 'Porting desk']);
      }
    }
  ];
}
