import { describe, expect, it } from 'vitest';
import { releaseOutcome, springStep, VelocityTracker, type SpringState } from './toast-swipe';

describe('releasing a swiped toast', () => {
  const windowWidth = 1000;
  it.each([
    // 90 exceeds 70, the smaller of 96 and 35 % of 200.
    ['a slow 90 px drag of a 200 px toast dismisses', { offset: 90, velocity: 0, width: 200 }, true, 600],
    ['a slow 60 px drag springs back', { offset: 60, velocity: 0, width: 200 }, false, 0],
    ['on a wide toast 96 px is the limit', { offset: 96, velocity: 0, width: 400 }, false, 0],
    ['past 96 px on a wide toast dismisses', { offset: -97, velocity: 0, width: 400 }, true, -700],
    ['a fast fling past 8 px dismisses', { offset: 9, velocity: 501, width: 400 }, true, 700],
    ['a fling of 8 px or less does not', { offset: 8, velocity: 2000, width: 400 }, false, 0],
    ['a fling of 500 px/s or less does not', { offset: 40, velocity: 500, width: 400 }, false, 0],
    [
      'a fling goes where it is thrown, not where it was dragged',
      { offset: 20, velocity: -900, width: 400 },
      true,
      -700
    ],
    ['a far but slow drag goes the way of the offset', { offset: -80, velocity: 100, width: 200 }, true, -600]
  ])('%s', (_, release, dismiss, target) => {
    expect(releaseOutcome({ ...release, windowWidth })).toEqual({ dismiss, target });
  });
});

describe('the velocity between moves', () => {
  it('measures the last move in pixels a second', () => {
    const tracker = new VelocityTracker();
    tracker.start(0, 0);
    tracker.move(10, 16);
    tracker.move(30, 26);
    expect(tracker.release(40)).toBeCloseTo(2000);
  });

  it('forgets the speed when the pointer rested more than 100 ms', () => {
    const tracker = new VelocityTracker();
    tracker.start(0, 0);
    tracker.move(50, 10);
    expect(tracker.release(110)).toBe(5000);
    expect(tracker.release(111)).toBe(0);
  });
});

describe('the spring', () => {
  it('follows the damped-spring step', () => {
    const next = springStep({ offset: 100, velocity: 0 }, 0, 0.016);
    // velocity = (0 - 100) * 400 * 0.016 = -640; offset = 100 - 640 * 0.016 = 89.76
    expect(next.velocity).toBeCloseTo(-640);
    expect(next.offset).toBeCloseTo(89.76);
    expect(next.settled).toBe(false);
  });

  it('caps a long frame at 32 ms', () => {
    expect(springStep({ offset: 100, velocity: 0 }, 0, 0.5)).toEqual(
      springStep({ offset: 100, velocity: 0 }, 0, 0.032)
    );
  });

  it('settles on the target within 0.5 px and under 5 px/s, and not before', () => {
    expect(springStep({ offset: 0.4, velocity: 0 }, 0, 0.001)).toEqual({ offset: 0, velocity: 0, settled: true });
    expect(springStep({ offset: 0.4, velocity: 10 }, 0, 0.001).settled).toBe(false);
    expect(springStep({ offset: 0.6, velocity: 0 }, 0, 0.0001).settled).toBe(false);
  });

  it('brings a released toast to rest in a bounded number of frames', () => {
    let state: SpringState & { settled: boolean } = { offset: 60, velocity: 300, settled: false };
    let frames = 0;
    while (!state.settled && frames < 200) {
      state = springStep(state, 0, 1 / 60);
      frames += 1;
    }
    expect(state).toEqual({ offset: 0, velocity: 0, settled: true });
    expect(frames).toBeLessThan(120);
  });
});
