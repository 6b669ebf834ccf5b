// A reporter that sums up the accessibility walk's scans of every test of the run in one line:
// the distinct screens and dialogs checked, at how many window sizes, and the violations found.
import type { FullResult, Reporter, TestCase, TestResult } from '@playwright/test/reporter';
import { SCAN_ANNOTATION, type Scan } from './axe';

export function summarize(scans: Scan[]): string {
  const names = (kind: Scan['kind']) => new Set(scans.filter((scan) => scan.kind === kind).map(({ name }) => name));
  const sizes = new Set(scans.map(({ size }) => size));
  const found = scans.reduce((sum, scan) => sum + scan.violations, 0);
  const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;
  return (
    `accessibility: ${plural(names('screen').size, 'screen')} and ${plural(names('dialog').size, 'dialog')}` +
    ` at ${plural(sizes.size, 'size')} (${plural(scans.length, 'scan')}), ${plural(found, 'violation')}`
  );
}

export default class AccessibilitySummary implements Reporter {
  // Per test, the scans of its last attempt: a retried test counts once, as it finally ran.
  private readonly scans = new Map<string, Scan[]>();

  onTestEnd(test: TestCase, result: TestResult): void {
    const scans: Scan[] = [];
    for (const { type, description } of result.annotations)
      if (type === SCAN_ANNOTATION && description) scans.push(JSON.parse(description) as Scan);
    if (scans.length > 0) this.scans.set(test.id, scans);
  }

  onEnd(_result: FullResult): void {
    const scans = [...this.scans.values()].flat();
    if (scans.length > 0) console.log(summarize(scans));
  }

  printsToStdio(): boolean {
    return false;
  }
}
