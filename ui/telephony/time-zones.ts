// The choices of a time-zone select: every zone the platform knows, labelled with its GMT offset
// on a given day as British English writes it ("(GMT+5:30) Asia/Kolkata").

export interface ZoneChoice {
  value: string;
  label: string;
}

const offsetFormats = new Map<string, Intl.DateTimeFormat | null>();

function offsetFormat(zone: string): Intl.DateTimeFormat | null {
  let format = offsetFormats.get(zone);
  if (format === undefined) {
    try {
      format = new Intl.DateTimeFormat('en-GB', { timeZone: zone, timeZoneName: 'shortOffset' });
    } catch {
      format = null;
    }
    offsetFormats.set(zone, format);
  }
  return format;
}

/** "GMT+1", "GMT-5", "GMT+5:30", "GMT+0"; "" for a zone the platform does not know. */
export function gmtOffset(zone: string, date: Date): string {
  const part = offsetFormat(zone)
    ?.formatToParts(date)
    .find(({ type }) => type === 'timeZoneName')?.value;
  if (part === undefined) return '';
  return part === 'GMT' || part === 'UTC' ? 'GMT+0' : part;
}

export function zoneLabel(zone: string, date: Date): string {
  const offset = gmtOffset(zone, date);
  return offset === '' ? zone : `(${offset}) ${zone}`;
}

function platformZones(): string[] {
  try {
    return Intl.supportedValuesOf('timeZone');
  } catch {
    return [];
  }
}

/** "UTC", the platform's zones and `current`, once each, sorted by name. */
export function zoneChoices(current: string, date: Date, zones: readonly string[] = platformZones()): ZoneChoice[] {
  const names = [...new Set(['UTC', ...zones, ...(current === '' ? [] : [current])])].sort((a, b) =>
    a < b ? -1 : a > b ? 1 : 0
  );
  return names.map((value) => ({ value, label: zoneLabel(value, date) }));
}
