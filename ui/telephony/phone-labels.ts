// How the fields of the phone settings record are named to the user (editor rows, change
// summaries of approvals). Only these fields can be changed by a phone patch.

import type { PhoneField } from './phone-record';

export type LabelledPhoneField = Exclude<PhoneField, 'version'>;

export const PHONE_FIELD_LABELS: Readonly<Record<LabelledPhoneField, string>> = Object.freeze({
  businessNumber: 'Business number',
  handoffNumber: 'Human handoff number',
  country: 'Country',
  numberType: 'Number type',
  carrier: 'Current carrier',
  method: 'Connection method',
  makingCalls: 'Making calls',
  incoming: 'Incoming calls',
  fallback: 'When unavailable',
  transfer: 'Transfers',
  urgentOnly: 'Urgent transfers only',
  blockSpam: 'Spam screening',
  quietHours: 'Quiet hours',
  quietStart: 'Quiet hours start',
  quietEnd: 'Quiet hours end',
  timezone: 'Timezone',
  recordCalls: 'Record calls',
  introduceQuorbell: 'Introduce Quorbell',
  leaveVoicemail: 'Leave voicemail',
  callbacks: 'Callbacks',
  typingSounds: 'Typing sounds',
  backgroundAudio: 'Background audio',
  calendarAccess: 'Calendar availability',
  calendarBooking: 'Customer bookings',
  calendarId: 'Calendar',
  appointmentMinutes: 'Appointment length',
  knowledgeIds: 'Call knowledge'
});

export function isLabelledPhoneField(name: string): name is LabelledPhoneField {
  return Object.prototype.hasOwnProperty.call(PHONE_FIELD_LABELS, name);
}
