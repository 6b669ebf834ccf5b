import { describe, expect, it } from 'vitest';
import {
  buildSettingsDocument,
  defaultPreferences,
  readSettingsDocument,
  settingsFields,
  type SettingsDocument
} from './settings-document';

const PREFERENCES = {
  plan: 'Plus',
  transfer: 'Take a message',
  urgentOnly: false,
  blockSpam: true,
  quietHours: true,
  quietStart: '21:30',
  quietEnd: '06:45',
  timezone: 'Europe/London',
  instructions: 'Be brief.'
};

/** A stored document that breaks no rule, with one entry in each legacy list. */
function valid(): Record<string, unknown> {
  return {
    version: 2,
    calls: [
      {
        id: 'k1',
        name: 'Ada',
        phone: '+441632960001',
        goal: 'Book a table',
        status: 'Completed',
        durationSeconds: 42,
        summary: 'Booked'
      }
    ],
    tasks: [{ id: 't1', text: 'Call back', done: false, due: '2025-01-02' }],
    connections: { Browser: 'Connected', Calendar: 'Disconnected' },
    permission: 'Always',
    preferences: structuredClone(PREFERENCES)
  };
}

type Json = Record<string, unknown>;
const prefs = (doc: Json): Json => doc.preferences as Json;
const firstCall = (doc: Json): Json => (doc.calls as Json[])[0];
const firstTask = (doc: Json): Json => (doc.tasks as Json[])[0];

describe('readSettingsDocument', () => {
  it('completes the preferences from the defaults and keeps what was stored', () => {
    const read = readSettingsDocument(valid())!;
    expect(read.preferences).toEqual({ ...defaultPreferences(), ...PREFERENCES });
    expect(read.connections).toEqual({ Browser: 'Connected', Calendar: 'Disconnected' });
    expect(read.calls).toEqual(valid().calls);
  });

  it('reads a document without preferences with the default ones', () => {
    const doc = valid();
    delete doc.preferences;
    expect(readSettingsDocument(doc)!.preferences).toEqual(defaultPreferences());
  });

  it('turns a legacy call still "Calling" into "Interrupted" and leaves the others', () => {
    const doc = valid();
    doc.calls = [
      { id: 'a', name: 'A', phone: '1', goal: 'g', status: 'Calling' },
      { id: 'b', name: 'B', phone: '2', goal: 'g', status: 'Missed' }
    ];
    expect(readSettingsDocument(doc)!.calls.map((call) => call.status)).toEqual(['Interrupted', 'Missed']);
    expect((doc.calls as Json[])[0].status).toBe('Calling');
  });

  it('accepts hold music and drops it', () => {
    const doc = valid();
    prefs(doc).holdMusic = 'None';
    expect(readSettingsDocument(doc)!.preferences).not.toHaveProperty('holdMusic');
  });

  it.each<[string, (doc: Json) => void]>([
    ['instructions of exactly 5000 characters', (doc) => void (prefs(doc).instructions = 'x'.repeat(5000))],
    [
      'account fields of exactly 320 characters',
      (doc) =>
        void (prefs(doc).account = {
          name: 'n'.repeat(320),
          email: '',
          phone: '',
          alternatePhone: '',
          forwardingPhone: '',
          carrier: ''
        })
    ],
    [
      'quiet hours at the ends of the day',
      (doc) => Object.assign(prefs(doc), { quietStart: '00:00', quietEnd: '23:59' })
    ],
    ['a three-part time-zone name', (doc) => void (prefs(doc).timezone = 'America/Argentina/Buenos_Aires')],
    ['any document version', (doc) => void (doc.version = 'old')],
    [
      'every optional member',
      (doc) =>
        Object.assign(doc, {
          incoming: 'Never answer',
          notifications: false,
          memories: false,
          connectorPermissions: { Gmail: 'Never' }
        })
    ],
    [
      'every optional preference',
      (doc) =>
        Object.assign(prefs(doc), {
          introduceQuorbell: true,
          recordCalls: true,
          leaveVoicemail: false,
          callbacks: false,
          typingSounds: false,
          backgroundAudio: 'office',
          holdMusic: 'Default'
        })
    ],
    ['empty legacy lists and no connections', (doc) => Object.assign(doc, { calls: [], tasks: [], connections: {} })],
    [
      'a legacy call with every optional member',
      (doc) =>
        Object.assign(firstCall(doc), {
          agentId: 'a1',
          assistant: 'Ada',
          timing: 'now',
          direction: 'outbound',
          createdAt: 'x',
          type: 'call',
          voice: 'v',
          endedBy: 'agent',
          durationSeconds: 0
        })
    ]
  ])('accepts %s', (_, change) => {
    const doc = valid();
    change(doc);
    expect(readSettingsDocument(doc)).not.toBeNull();
  });

  it.each<[string, (doc: Json) => unknown]>([
    ['an array', () => []],
    ['null', () => null],
    ['no calls', (doc) => void delete doc.calls],
    ['a call in an unknown status', (doc) => void (firstCall(doc).status = 'Ringing')],
    ['a call without a goal', (doc) => void delete firstCall(doc).goal],
    ['a negative call duration', (doc) => void (firstCall(doc).durationSeconds = -1)],
    ['a call duration as text', (doc) => void (firstCall(doc).durationSeconds = '42')],
    ['a call summary that is not text', (doc) => void (firstCall(doc).summary = null)],
    ['two calls with one id', (doc) => void (doc.calls as Json[]).push({ ...firstCall(doc) })],
    ['tasks that are not a list', (doc) => void (doc.tasks = {})],
    ['a task whose done is not a boolean', (doc) => void (firstTask(doc).done = 'no')],
    ['a task with a numeric due date', (doc) => void (firstTask(doc).due = 20250102)],
    ['two tasks with one id', (doc) => void (doc.tasks as Json[]).push({ ...firstTask(doc) })],
    ['no connections', (doc) => void delete doc.connections],
    ['a connection state outside the two', (doc) => void ((doc.connections as Json).Gmail = 'Pending')],
    ['no permission', (doc) => void delete doc.permission],
    ['a permission outside the three', (doc) => void (doc.permission = 'Sometimes')],
    ['a connector permission outside the three', (doc) => void (doc.connectorPermissions = { Gmail: 'Later' })],
    ['an unknown incoming-call mode', (doc) => void (doc.incoming = 'Answer some calls')],
    ['notifications as text', (doc) => void (doc.notifications = 'true')],
    ['memories as a number', (doc) => void (doc.memories = 1)],
    ['preferences that are null', (doc) => void (doc.preferences = null)],
    ['a plan outside the four', (doc) => void (prefs(doc).plan = 'Enterprise')],
    ['preferences without a plan', (doc) => void delete prefs(doc).plan],
    ['preferences without instructions', (doc) => void delete prefs(doc).instructions],
    ['an unknown transfer mode', (doc) => void (prefs(doc).transfer = 'Hang up')],
    ['urgentOnly as text', (doc) => void (prefs(doc).urgentOnly = 'yes')],
    ['a quiet hour of 24', (doc) => void (prefs(doc).quietStart = '24:00')],
    ['a quiet hour of one digit', (doc) => void (prefs(doc).quietEnd = '7:00')],
    ['quiet minutes of 60', (doc) => void (prefs(doc).quietEnd = '07:60')],
    ['an unknown time zone', (doc) => void (prefs(doc).timezone = 'Mars/Olympus_Mons')],
    ['a time-zone offset', (doc) => void (prefs(doc).timezone = '+01:00')],
    ['an empty time zone', (doc) => void (prefs(doc).timezone = '')],
    ['instructions of 5001 characters', (doc) => void (prefs(doc).instructions = 'x'.repeat(5001))],
    [
      'an account without a carrier',
      (doc) => void (prefs(doc).account = { name: '', email: '', phone: '', alternatePhone: '', forwardingPhone: '' })
    ],
    [
      'an account field of 321 characters',
      (doc) =>
        void (prefs(doc).account = {
          name: '',
          email: 'e'.repeat(321),
          phone: '',
          alternatePhone: '',
          forwardingPhone: '',
          carrier: ''
        })
    ],
    ['an optional preference that is not a boolean', (doc) => void (prefs(doc).recordCalls = 'no')],
    ['an unknown background sound', (doc) => void (prefs(doc).backgroundAudio = 'Cafe')],
    ['unknown hold music', (doc) => void (prefs(doc).holdMusic = 'Jazz')]
  ])('refuses %s', (_, change) => {
    const doc = valid();
    const replaced = change(doc);
    expect(readSettingsDocument(replaced === undefined ? doc : replaced)).toBeNull();
  });
});

describe('the settings area’s fields', () => {
  it('start from the defaults when no document is stored', () => {
    expect(settingsFields(null)).toEqual({
      connections: {
        Phone: 'Disconnected',
        Browser: 'Disconnected',
        iMessage: 'Disconnected',
        WhatsApp: 'Disconnected',
        Gmail: 'Disconnected',
        Calendar: 'Disconnected'
      },
      permission: 'Ask each time',
      incoming: 'Answer missed calls',
      notifications: true,
      memories: true,
      connectorPermissions: {},
      preferences: defaultPreferences()
    });
  });

  it('keep only the browser and calendar connections, and take every other field from the document', () => {
    const doc = valid();
    Object.assign(doc, {
      connections: {
        Phone: 'Connected',
        Browser: 'Connected',
        Gmail: 'Connected',
        Calendar: 'Connected',
        WhatsApp: 'Connected'
      },
      incoming: 'Answer all calls',
      notifications: false,
      connectorPermissions: { Calendar: 'Always' }
    });
    const fields = settingsFields(readSettingsDocument(doc));
    expect(fields.connections).toEqual({
      Phone: 'Disconnected',
      Browser: 'Connected',
      iMessage: 'Disconnected',
      WhatsApp: 'Disconnected',
      Gmail: 'Disconnected',
      Calendar: 'Connected'
    });
    expect(fields).toMatchObject({
      permission: 'Always',
      incoming: 'Answer all calls',
      notifications: false,
      memories: true,
      connectorPermissions: { Calendar: 'Always' }
    });
    expect(fields.preferences.plan).toBe('Plus');
  });

  it('build a version 2 document with empty legacy lists that reads back as the same fields', () => {
    const stored = valid();
    prefs(stored).holdMusic = 'None';
    const fields = settingsFields(readSettingsDocument(stored));
    const written: SettingsDocument = buildSettingsDocument(fields);

    expect(written).toMatchObject({ version: 2, calls: [], tasks: [] });
    expect(written.preferences).not.toHaveProperty('holdMusic');
    expect(settingsFields(readSettingsDocument(JSON.parse(JSON.stringify(written))))).toEqual(fields);
  });

  it('serialize the same fields to the same text whatever order the area built them in', () => {
    const fields = settingsFields(null);
    const reordered = {
      ...fields,
      preferences: Object.fromEntries(Object.entries(fields.preferences).reverse()) as typeof fields.preferences
    };
    expect(JSON.stringify(buildSettingsDocument(reordered))).toBe(JSON.stringify(buildSettingsDocument(fields)));
  });
});
