// The physics of swiping a toast away: when a release dismisses, where it slides to, and the
// damped spring that carries it there (or back to rest).

/** Dismissing by distance: the smaller of this many pixels ... */
export const DISMISS_DISTANCE = 96;
/** ... and this share of the toast's width. */
export const DISMISS_WIDTH_SHARE = 0.35;
/** A fling dismisses once it has moved more than this many pixels ... */
export const FLING_MIN_OFFSET = 8;
/** ... at more than this speed, in pixels a second. */
export const FLING_SPEED = 500;
/** A pointer that rested longer than this before release has no speed left. */
export const REST_MS = 100;

const STIFFNESS = 400;
const DAMPING = 32;
const MAX_FRAME_SECONDS = 0.032;
const SETTLE_DISTANCE = 0.5;
const SETTLE_SPEED = 5;

export interface Release {
  /** Horizontal offset from rest, in pixels. */
  offset: number;
  /** Horizontal velocity at release, in pixels a second. */
  velocity: number;
  /** The toast's own width. */
  width: number;
  windowWidth: number;
}

export interface ReleaseOutcome {
  dismiss: boolean;
  /** Where the toast moves to: off-screen when dismissed, else 0. */
  target: number;
}

export function releaseOutcome({ offset, velocity, width, windowWidth }: Release): ReleaseOutcome {
  const distance = Math.abs(offset);
  const fling = distance > FLING_MIN_OFFSET && Math.abs(velocity) > FLING_SPEED;
  const far = distance > Math.min(DISMISS_DISTANCE, DISMISS_WIDTH_SHARE * width);
  if (!fling && !far) return { dismiss: false, target: 0 };
  const direction = Math.sign(fling ? velocity : offset) || 1;
  return { dismiss: true, target: direction * (windowWidth / 2 + width / 2) };
}

/** Follows the pointer's speed between moves. */
export class VelocityTracker {
  #x = 0;
  #time = 0;
  #velocity = 0;

  start(x: number, time: number): void {
    this.#x = x;
    this.#time = time;
    this.#velocity = 0;
  }

  move(x: number, time: number): void {
    const elapsed = time - this.#time;
    if (elapsed > 0) this.#velocity = ((x - this.#x) / elapsed) * 1000;
    this.#x = x;
    this.#time = time;
  }

  /** The speed at release: none when the pointer rested too long after its last move. */
  release(time: number): number {
    return time - this.#time > REST_MS ? 0 : this.#velocity;
  }
}

export interface SpringState {
  offset: number;
  velocity: number;
}

/** One animation frame of the spring; `settled` once it rests on the target. */
export function springStep(
  state: SpringState,
  target: number,
  frameSeconds: number
): SpringState & { settled: boolean } {
  const dt = Math.min(Math.max(frameSeconds, 0), MAX_FRAME_SECONDS);
  const velocity = state.velocity + ((target - state.offset) * STIFFNESS - state.velocity * DAMPING) * dt;
  const offset = state.offset + velocity * dt;
  const settled = Math.abs(target - offset) < SETTLE_DISTANCE && Math.abs(velocity) < SETTLE_SPEED;
  return settled ? { offset: target, velocity: 0, settled } : { offset, velocity, settled };
}
