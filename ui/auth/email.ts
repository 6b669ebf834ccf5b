// The e-mail shape the create-account and reset-link screens wait for before they can submit:
// something@something.something, without white space or a second at sign in any part.

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isEmailShaped(value: string): boolean {
  return EMAIL_SHAPE.test(value.trim());
}
