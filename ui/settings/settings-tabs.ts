// The Settings page's six tabs, which one a page address selects, and how the tab list answers
// the keyboard.

export const SETTINGS_TABS = [
  { id: 'account', label: 'Account' },
  { id: 'connectors', label: 'Connectors' },
  { id: 'usage', label: 'Usage' },
  { id: 'billing', label: 'Billing' },
  { id: 'ai', label: 'AI app connections' },
  { id: 'data', label: 'Data controls' }
] as const;

export type SettingsTab = (typeof SETTINGS_TABS)[number]['id'];

export const PHONE_SETUP_PATH = '/app/assistants?phone=setup';

const TAB_IDS: readonly string[] = SETTINGS_TABS.map(({ id }) => id);

export function isSettingsTab(value: string | null): value is SettingsTab {
  return value !== null && TAB_IDS.includes(value);
}

/** The tab an address selects: a calendar link opens the connectors, else `tab`, else Account. */
export function tabFromUrl(url: URL): SettingsTab {
  if (url.searchParams.has('calendar')) return 'connectors';
  const tab = url.searchParams.get('tab');
  return isSettingsTab(tab) ? tab : 'account';
}

/** Old addresses of the phone settings lead to the assistant's phone setup. */
export function redirectFromUrl(url: URL): string | null {
  const tab = url.searchParams.get('tab');
  return tab === 'phone' || tab === 'calls' ? PHONE_SETUP_PATH : null;
}

/** The tab a key moves to from the current one, or null for keys the tab list ignores. */
export function tabForKey(current: SettingsTab, key: string): SettingsTab | null {
  const index = TAB_IDS.indexOf(current);
  const last = TAB_IDS.length - 1;
  switch (key) {
    case 'ArrowRight':
      return SETTINGS_TABS[index === last ? 0 : index + 1]!.id;
    case 'ArrowLeft':
      return SETTINGS_TABS[index === 0 ? last : index - 1]!.id;
    case 'Home':
      return SETTINGS_TABS[0]!.id;
    case 'End':
      return SETTINGS_TABS[last]!.id;
    default:
      return null;
  }
}
