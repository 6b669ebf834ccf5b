// The state every sign-in screen keeps while it is shown: the busy flag, the feedback line and,
// on the sign-in screen, whether both fields are marked invalid.

export class ScreenState {
  #busy = $state(false);
  #message = $state('');
  #error = $state(false);
  #invalid = $state(false);

  get busy(): boolean {
    return this.#busy;
  }

  /** The feedback line. */
  get message(): string {
    return this.#message;
  }

  /** Whether the feedback line is an error. */
  get error(): boolean {
    return this.#error;
  }

  /** Whether the fields are marked invalid. */
  get invalid(): boolean {
    return this.#invalid;
  }

  /** Starts a submission: busy, with the feedback line (or the given status) and the invalid marks cleared. */
  begin(status = ''): void {
    this.#busy = true;
    this.#message = status;
    this.#error = false;
    this.#invalid = false;
  }

  /** Ends a submission; the feedback line stays. */
  end(): void {
    this.#busy = false;
  }

  /** An error on the feedback line; `invalid` also marks the fields. */
  fail(message: string, invalid = false): void {
    this.#error = true;
    this.#invalid = invalid;
    this.#message = message;
  }

  inform(message: string): void {
    this.#error = false;
    this.#message = message;
  }
}
