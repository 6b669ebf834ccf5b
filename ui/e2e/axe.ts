// Accessibility scans with axe-core: the violations on a page (or within a part of it), and a
// walk that records every scan so that the run can report what it checked.
import { AxeBuilder } from '@axe-core/playwright';
import type { Page, TestInfo } from '@playwright/test';
import { expect } from './fixtures';

/** The two window sizes every screen is checked at: the desktop default and a narrow window. */
export const SIZES = [
  { width: 1280, height: 820 },
  { width: 400, height: 700 }
] as const;

/** The annotation each walk scan leaves on its test (read by accessibility-summary.ts). */
export const SCAN_ANNOTATION = 'accessibility-scan';

export interface Scan {
  kind: 'screen' | 'dialog';
  name: string;
  size: string;
  violations: number;
}

/** The violations axe-core finds, one line each: rule, impact and the elements concerned. */
export async function violations(page: Page, within?: string): Promise<string[]> {
  // The desktop client fixes the page scale on purpose (its zoom lock); every other rule applies.
  const builder = new AxeBuilder({ page }).disableRules(['meta-viewport']);
  const { violations } = await (within ? builder.include(within) : builder).analyze();
  return violations.map(
    ({ id, impact, nodes }) => `${id} (${impact}): ${nodes.map((node) => node.target.join(' ')).join(', ')}`
  );
}

/**
 * A walk through screens and dialogs: every check scans the whole page as it is then, expects
 * no violation (softly, so one run lists every fault) and records what it scanned.
 */
export class AxeWalk {
  constructor(
    private readonly page: Page,
    private readonly info: TestInfo
  ) {}

  /** A screen as it is shown: a route, a tab or a state of one. */
  screen(name: string): Promise<void> {
    return this.check('screen', name);
  }

  /** A dialog, menu or popover, open over the screen. */
  dialog(name: string): Promise<void> {
    return this.check('dialog', name);
  }

  private async check(kind: Scan['kind'], name: string): Promise<void> {
    // What is scanned is what the user sees once it has settled: a panel fading in is not yet
    // at its colours. Endless animations (spinners, level meters) are left running.
    await this.page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
          .map((animation) => animation.finished.catch(() => undefined))
      )
    );
    const found = await violations(this.page);
    const viewport = this.page.viewportSize();
    const size = viewport ? `${viewport.width}×${viewport.height}` : 'default';
    const scan: Scan = { kind, name, size, violations: found.length };
    this.info.annotations.push({ type: SCAN_ANNOTATION, description: JSON.stringify(scan) });
    expect.soft(found, `${kind} "${name}" at ${size}`).toEqual([]);
  }
}
