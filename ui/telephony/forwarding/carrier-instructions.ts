// How to switch call forwarding on and off at the carriers the guide knows, for one carrier
// service, one forwarding condition and one destination (the line's routing number). A carrier
// applies only to a destination of its own country; anything else gets the generic advice.

import { CARRIER_GUIDE_URLS } from '#config';

export const CARRIER_SERVICES = [
  { value: 'verizon-mobile', label: 'US · Verizon mobile' },
  { value: 'att-mobile', label: 'US · AT&T mobile' },
  { value: 'bt-line', label: 'UK · BT phone line' },
  { value: 'bt-mobile', label: 'UK · BT Business mobile' },
  { value: 'other', label: 'Other carrier / hosted phone system' }
] as const;

export type CarrierService = (typeof CARRIER_SERVICES)[number]['value'];

export const FORWARDING_CONDITIONS = [
  { value: 'all', label: 'All calls' },
  { value: 'unanswered', label: 'Unanswered' },
  { value: 'busy', label: 'Busy' },
  { value: 'missed', label: 'Unanswered & busy' }
] as const;

export type ForwardingCondition = (typeof FORWARDING_CONDITIONS)[number]['value'];

export interface CarrierInstruction {
  /** Whether the carrier documents this condition. */
  supported: boolean;
  instructions: string;
  cancel: string;
  /** The carrier's help article, or null. */
  source: string | null;
  note: string;
}

const DESTINATION = /^\+[1-9][0-9]{6,14}$/;

/** The BT dial codes of each condition; "missed" has none (it is two diversions). */
const BT_CODES: Readonly<Record<ForwardingCondition, string | null>> = {
  all: '21',
  unanswered: '61',
  busy: '67',
  missed: null
};

function verizon(condition: ForwardingCondition, national: string): CarrierInstruction {
  const code = condition === 'all' ? '*72' : condition === 'missed' ? '*71' : null;
  return {
    supported: code !== null,
    instructions:
      code !== null
        ? `From the business mobile, dial ${code}${national} and wait for the confirmation tones.`
        : 'Verizon documents busy and unanswered together. Choose missed calls or confirm separate support with your carrier.',
    cancel: 'From the business mobile, dial *73 and wait for confirmation.',
    source: CARRIER_GUIDE_URLS.verizonMobile,
    note: 'US domestic destinations only. Confirm your plan’s forwarding and airtime charges.'
  };
}

function att(condition: ForwardingCondition, national: string): CarrierInstruction {
  const all = condition === 'all';
  return {
    supported: all,
    instructions: all
      ? `Use the call-forwarding settings documented for your exact business handset and set the destination to ${national}. AT&T supplies device-specific activation steps.`
      : 'Confirm conditional forwarding for your exact plan and handset with AT&T before enabling it.',
    cancel:
      'Turn off call forwarding using the same handset’s documented call settings. Confirm with AT&T if unavailable.',
    source: CARRIER_GUIDE_URLS.attMobile,
    note: 'Forwarding overrides wireless voicemail. Domestic destinations only; forwarded duration and long-distance or roaming charges may apply.'
  };
}

function btLine(condition: ForwardingCondition, afterCountryCode: string): CarrierInstruction {
  const code = BT_CODES[condition];
  return {
    supported: code !== null,
    instructions:
      code !== null
        ? `From the business phone line, dial *${code}*0${afterCountryCode}# and listen for confirmation.`
        : 'Configure unanswered and engaged diversions separately using the carrier guide; test both conditions.',
    cancel:
      code !== null
        ? `From the business phone line, dial #${code}#.`
        : 'Cancel unanswered diversion with #61# and engaged diversion with #67#.',
    source: CARRIER_GUIDE_URLS.btLine,
    note: 'For BT phone lines only; Cloud Voice, Featureline and Smart Divert use different setup. Unanswered diversion starts after 15 seconds. A feature fee and diverted-call charges may apply.'
  };
}

function btMobile(condition: ForwardingCondition, destination: string): CarrierInstruction {
  const code = BT_CODES[condition];
  return {
    supported: code !== null,
    instructions:
      code !== null
        ? `From the business mobile, dial **${code}*${destination}# and press Call.`
        : 'Configure unanswered and busy diversions separately; confirm both conditions with your carrier.',
    cancel:
      code !== null
        ? `Dial ##${code}# and press Call from the business mobile.`
        : 'Cancel unanswered with ##61# and busy with ##67#; check voicemail routing afterwards.',
    source: CARRIER_GUIDE_URLS.btMobile,
    note: 'Use the international +44 destination. Confirm plan charges and what happens to voicemail before changing conditional rules.'
  };
}

function generic(destination: string): CarrierInstruction {
  return {
    supported: false,
    instructions: `Ask the current carrier to forward the business line to ${destination}. Confirm whether all-call, unanswered and busy forwarding are supported for the exact service. Obtain activation and cancellation instructions before changing it.`,
    cancel:
      'Use the cancellation process confirmed by the current carrier. Quorbell cannot switch external carrier rules off.',
    source: null,
    note: 'Carrier and plan charges may apply. Do not use a different country’s destination or generic dial codes without carrier confirmation.'
  };
}

/** The instruction for one carrier service, condition and destination; null when the destination is not a valid E.164 number. */
export function carrierInstruction(
  service: string,
  condition: ForwardingCondition,
  destination: string
): CarrierInstruction | null {
  if (!DESTINATION.test(destination)) return null;
  const us = destination.startsWith('+1') && destination.length === 12;
  const uk = destination.startsWith('+44');
  if (us && service === 'verizon-mobile') return verizon(condition, destination.slice(2));
  if (us && service === 'att-mobile') return att(condition, destination.slice(2));
  if (uk && service === 'bt-line') return btLine(condition, destination.slice(3));
  if (uk && service === 'bt-mobile') return btMobile(condition, destination);
  return generic(destination);
}

/** The help text of the "Carrier instructions" block: the note, then how to cancel. */
export function instructionHelp(instruction: CarrierInstruction): string {
  return `${instruction.note} To cancel: ${instruction.cancel}`;
}

export const ALL_CALLS_WARNING = 'To answer all calls, your carrier must forward all calls.';
export const BYPASS_WARNING =
  'All-call forwarding bypasses staff. Use conditional forwarding to let staff answer first.';

/** The warnings that compare the chosen condition with the saved `incoming` preference. */
export function forwardingWarnings(incoming: string, condition: ForwardingCondition): string[] {
  if (incoming === 'Answer all calls' && condition !== 'all') return [ALL_CALLS_WARNING];
  if (incoming === 'Answer missed calls' && condition === 'all') return [BYPASS_WARNING];
  return [];
}
