// Whole-document navigation, kept in one place so that tests can watch it.

/** Leaves the application's document for `url` (the service's OAuth redirect, for example). */
export function assignDocument(url: string): void {
  window.location.assign(url);
}
