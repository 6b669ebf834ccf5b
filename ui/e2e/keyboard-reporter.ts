// Prints the keyboard walk's one summary line at the end of a run that walked any screen.
import type { FullResult, Reporter, TestCase, TestResult } from '@playwright/test/reporter';

interface Walked {
  screen: string;
  stops: number;
  withoutFocus: string[];
  unreachable: string[];
  traps: string[];
}

export default class KeyboardReporter implements Reporter {
  private readonly walked = new Map<string, Walked>();
  private readonly regions = new Set<string>();

  onTestEnd(test: TestCase, result: TestResult): void {
    // Only the last attempt of a test counts.
    if (result.retry < test.retries && result.status !== 'passed') return;
    for (const { type, description } of result.annotations) {
      if (type === 'keyboard-walk' && description) {
        const walked = JSON.parse(description) as Walked;
        this.walked.set(`${test.id} ${walked.screen}`, walked);
      } else if (type === 'live-region' && description) this.regions.add(description);
    }
  }

  onEnd(result: FullResult): void {
    void result;
    if (this.walked.size === 0 && this.regions.size === 0) return;
    const all = [...this.walked.values()];
    const sum = (pick: (walked: Walked) => number) => all.reduce((total, walked) => total + pick(walked), 0);
    const screens = new Set(all.map(({ screen }) => screen)).size;
    console.log(
      `keyboard: ${screens} screens, ${sum((w) => w.stops)} tab stops, ` +
        `${sum((w) => w.withoutFocus.length)} without visible focus, ` +
        `${sum((w) => w.unreachable.length)} unreachable controls, ${sum((w) => w.traps.length)} traps; ` +
        `${this.regions.size} live regions checked`
    );
  }

  printsToStdio(): boolean {
    return false;
  }
}
