// The state every sign-in screen keeps while it is shown: the busy flag, the feedback line and,
// on the sign-in screen, whether both fields are marked invalid.

export class ScreenState {
  busy = $state(false);
  message = $state('');
  error = $state(false);
  invalid = $state(false);

  /** Starts a submission: busy, with the feedback line and the invalid marks cleared. */
  begin(): void {
    this.busy = true;
    this.message = '';
    this.error = false;
    this.invalid = false;
  }

  fail(message: string): void {
    this.error = true;
    this.message = message;
  }

  inform(message: string): void {
    this.error = false;
    this.message = message;
  }
}
