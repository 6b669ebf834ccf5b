import { describe, expect, it, vi } from 'vitest';
import { COPIED, COPY_REFUSED, createCopyStatus, setupPrompt } from './copy-status';

function manualTimers() {
  let now = 0;
  const due = new Map<number, { at: number; run: () => void }>();
  let next = 1;
  return {
    set(run: () => void, ms: number) {
      due.set(next, { at: now + ms, run });
      return next++;
    },
    clear(handle: unknown) {
      due.delete(handle as number);
    },
    advance(ms: number) {
      now += ms;
      for (const [handle, timer] of [...due]) {
        if (timer.at <= now) {
          due.delete(handle);
          timer.run();
        }
      }
    },
    get pending() {
      return due.size;
    }
  };
}

describe('copy statuses', () => {
  it('keeps "Copied!" for 2000 ms after the latest of two quick copies', async () => {
    const timers = manualTimers();
    const status = createCopyStatus(() => {}, timers);
    const write = vi.fn(async () => {});
    await status.copy('url', 'u', write);
    timers.advance(1500);
    await status.copy('url', 'u', write);
    timers.advance(1999);
    expect(status.status('url')).toBe(COPIED);
    timers.advance(1);
    expect(status.status('url')).toBe('');
  });

  it('keeps each target apart and reports a refused write', async () => {
    const timers = manualTimers();
    const changes = vi.fn();
    const status = createCopyStatus(changes, timers);
    expect(
      await status.copy('prompt', 'p', async () => Promise.reject(new DOMException('denied', 'NotAllowedError')))
    ).toBe(false);
    expect(status.status('prompt')).toBe(COPY_REFUSED);
    expect(status.status('url')).toBe('');
    timers.advance(2000);
    expect(status.status('prompt')).toBe('');
    expect(changes).toHaveBeenCalledTimes(2);
  });

  it('clears every timer when the page is left', async () => {
    const timers = manualTimers();
    const status = createCopyStatus(() => {}, timers);
    await status.copy('url', 'u', async () => {});
    await status.copy('prompt', 'p', async () => {});
    status.dispose();
    expect(timers.pending).toBe(0);
    expect(status.status('url')).toBe('');
  });
});

describe('setup prompt', () => {
  it('names the endpoint and the setup page without a scheme', () => {
    const prompt = setupPrompt('https://mcp.quorbell.example/mcp', 'https://www.quorbell.example');
    const [first, second] = prompt.split('\n');
    expect(first).toBe(
      'Help me connect Quorbell to this AI app using its remote MCP server: https://mcp.quorbell.example/mcp'
    );
    expect(second).toContain(
      'The URL above is the server endpoint; www.quorbell.example/mcp is only the setup webpage.'
    );
    expect(prompt.split('\n')).toHaveLength(2);
  });
});
