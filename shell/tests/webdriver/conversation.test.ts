// The conversation inside the real window: a reply streams in block by block over the shell's
// loopback connection, a contact the agent proposes is added once the proposal is approved, and
// a long conversation opens at its end and draws earlier messages as the reader scrolls up.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { By, Key, until, type WebDriver } from "selenium-webdriver";
import {
  SERVICE,
  ShellHarness,
  clickWhenReady,
  signInThroughForm,
  verifiedAccount,
  waitFor,
} from "./harness";

const PASSWORD = "correct horse 3";
const WORKING = By.xpath("//*[normalize-space()='Working…']");
const REPLIES = By.css('ol[aria-label="Messages"] li.message.assistant');
const PROPOSALS = By.css(
  'ol[aria-label="Messages"] section[aria-label="Proposed actions"]',
);

async function assistantControls(body: { stepDelayMs: number }): Promise<void> {
  const answer = await fetch(`${SERVICE}/dev/assistant`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(answer.ok).toBe(true);
}

async function send(driver: WebDriver, text: string): Promise<void> {
  const field = await driver.wait(
    until.elementLocated(By.css('textarea[aria-label="Message"]')),
    10_000,
  );
  await driver.wait(until.elementIsEnabled(field), 10_000);
  await field.sendKeys(text, Key.ENTER);
}

async function contacts(token: string): Promise<string> {
  const answer = await fetch(`${SERVICE}/app/data/contacts`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  expect(answer.ok).toBe(true);
  return JSON.stringify(((await answer.json()) as { value: unknown }).value);
}

describe("the conversation inside the shell", () => {
  const shell = new ShellHarness();
  let token = "";

  beforeAll(async () => {
    await shell.startBackend();
    await shell.start();
    const driver = shell.driver!;
    await signInThroughForm(
      driver,
      await verifiedAccount("conversation", PASSWORD),
      PASSWORD,
    );
    const name = await driver.wait(
      until.elementLocated(
        By.css('input[placeholder="What should we call your agent?"]'),
      ),
      10_000,
    );
    await driver.wait(until.elementIsVisible(name), 10_000);
    await name.sendKeys("Reception");
    await driver
      .findElement(
        By.xpath(
          "//dialog//button[@type='submit'][normalize-space()='Create agent']",
        ),
      )
      .click();
    token = (await driver.executeScript(
      'return localStorage.getItem("quorbell_auth_token")',
    )) as string;
  });
  afterAll(async () => {
    await shell.close();
  });

  test("a reply is shown while it streams and completes with its table", async () => {
    const driver = shell.driver!;
    await assistantControls({ stepDelayMs: 400 });
    await send(driver, "what can you do");
    // The newest reply, found again at each use: the view may redraw its element as it streams.
    const latest = async () => (await driver.findElements(REPLIES)).at(-1);
    // Part of the reply is drawn while the request still runs.
    await waitFor("the first part of the reply", async () => {
      const shown = await latest();
      if (!shown || (await shown.getText()).trim() === "") return undefined;
      return (await driver.findElements(WORKING)).length > 0
        ? shown
        : undefined;
    });
    expect(await (await latest())!.findElements(By.css("table"))).toHaveLength(
      0,
    );
    await driver.wait(
      async () => (await driver.findElements(WORKING)).length === 0,
      20_000,
    );
    expect(await (await latest())!.findElements(By.css("table"))).toHaveLength(
      1,
    );
    await assistantControls({ stepDelayMs: 0 });
  });

  test("approving a proposed contact adds it on the service", async () => {
    const driver = shell.driver!;
    expect(await contacts(token)).not.toContain("Maya Chen");
    await send(driver, "add contact Maya Chen +1 415 555 0142");
    const region = await driver.wait(until.elementLocated(PROPOSALS), 15_000);
    expect(await region.getText()).toContain("Add this contact?");
    await clickWhenReady(
      driver,
      By.xpath(
        "//section[@aria-label='Proposed actions']//button[normalize-space()='Add contact']",
      ),
    );
    await driver.wait(
      async () => (await region.getText()).includes("Contact added"),
      15_000,
    );
    expect(await contacts(token)).toContain("Maya Chen");
  });

  test("a long conversation opens at its end and keeps the reader in place as earlier messages are drawn", async () => {
    const driver = shell.driver!;
    const auth = {
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
    };
    const workspace = (await (
      await fetch(`${SERVICE}/app/data/workspace`, { headers: auth })
    ).json()) as { value: { agents: { id: string }[] } };
    const agentId = workspace.value.agents[0].id;
    for (let n = 0; n < 16; n++) {
      const posted = await fetch(`${SERVICE}/app/chat`, {
        method: "POST",
        headers: auth,
        body: JSON.stringify({
          id: crypto.randomUUID(),
          agentId,
          text: `what can you do, part ${n}`,
          fileIds: [],
        }),
      });
      expect(posted.ok).toBe(true);
    }
    await waitFor(
      "the requests to complete",
      async () => {
        const listed = (await (
          await fetch(`${SERVICE}/app/chat?agent=${agentId}`, { headers: auth })
        ).json()) as { status: string }[];
        return listed.length >= 18 &&
          listed.every(
            ({ status }) => status === "completed" || status === "failed",
          )
          ? true
          : undefined;
      },
      60_000,
    );

    await driver.navigate().refresh();
    await driver.wait(
      async () =>
        (await driver.findElements(By.css('ol[aria-label="Messages"] > li')))
          .length === 24,
      15_000,
    );
    const opened = (await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const list = document.querySelector('ol[aria-label="Messages"]');
        const scroller = list.closest('.thread-content');
        done({ fromEnd: scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight, total: list.lastElementChild.getAttribute('aria-setsize') });
      }));`)) as { fromEnd: number; total: string };
    expect(opened.fromEnd).toBeLessThan(2);
    expect(Number(opened.total)).toBeGreaterThanOrEqual(36);

    const scrolled = (await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const list = document.querySelector('ol[aria-label="Messages"]');
      const scroller = list.closest('.thread-content');
      const anchor = list.firstElementChild;
      scroller.scrollTop = 0;
      const top = anchor.getBoundingClientRect().top;
      let frames = 0;
      const next = () => frames++ < 3 ? requestAnimationFrame(next) :
        done({ moved: Math.abs(anchor.getBoundingClientRect().top - top), drawn: list.children.length });
      requestAnimationFrame(next);`)) as { moved: number; drawn: number };
    expect(scrolled.drawn).toBeGreaterThan(24);
    expect(scrolled.moved).toBeLessThan(2);
  });
});
