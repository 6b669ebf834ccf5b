import { describe, expect, it } from 'vitest';
import { CARRIER_GUIDE_URLS } from '#config';
import {
  ALL_CALLS_WARNING,
  BYPASS_WARNING,
  carrierInstruction,
  FORWARDING_CONDITIONS,
  forwardingWarnings,
  instructionHelp,
  type ForwardingCondition
} from './carrier-instructions';

const US = '+12025550147';
const UK = '+442079460321';

const GENERIC_CANCEL =
  'Use the cancellation process confirmed by the current carrier. Quorbell cannot switch external carrier rules off.';
const generic = (destination: string) =>
  `Ask the current carrier to forward the business line to ${destination}. Confirm whether all-call, unanswered and busy forwarding are supported for the exact service. Obtain activation and cancellation instructions before changing it.`;

describe('carrier instructions', () => {
  it.each<[string, ForwardingCondition, string, boolean, string, string]>([
    // The worked examples.
    [
      'verizon-mobile',
      'all',
      US,
      true,
      'From the business mobile, dial *722025550147 and wait for the confirmation tones.',
      'From the business mobile, dial *73 and wait for confirmation.'
    ],
    [
      'verizon-mobile',
      'missed',
      US,
      true,
      'From the business mobile, dial *712025550147 and wait for the confirmation tones.',
      'From the business mobile, dial *73 and wait for confirmation.'
    ],
    [
      'bt-line',
      'unanswered',
      UK,
      true,
      'From the business phone line, dial *61*02079460321# and listen for confirmation.',
      'From the business phone line, dial #61#.'
    ],
    [
      'bt-mobile',
      'busy',
      UK,
      true,
      'From the business mobile, dial **67*+442079460321# and press Call.',
      'Dial ##67# and press Call from the business mobile.'
    ],
    [
      'bt-line',
      'all',
      UK,
      true,
      'From the business phone line, dial *21*02079460321# and listen for confirmation.',
      'From the business phone line, dial #21#.'
    ],
    [
      'bt-mobile',
      'unanswered',
      UK,
      true,
      'From the business mobile, dial **61*+442079460321# and press Call.',
      'Dial ##61# and press Call from the business mobile.'
    ],
    // Verizon documents busy and unanswered only together.
    [
      'verizon-mobile',
      'unanswered',
      US,
      false,
      'Verizon documents busy and unanswered together. Choose missed calls or confirm separate support with your carrier.',
      'From the business mobile, dial *73 and wait for confirmation.'
    ],
    [
      'verizon-mobile',
      'busy',
      US,
      false,
      'Verizon documents busy and unanswered together. Choose missed calls or confirm separate support with your carrier.',
      'From the business mobile, dial *73 and wait for confirmation.'
    ],
    // AT&T: only all calls, with the ten national digits.
    [
      'att-mobile',
      'all',
      US,
      true,
      'Use the call-forwarding settings documented for your exact business handset and set the destination to 2025550147. AT&T supplies device-specific activation steps.',
      'Turn off call forwarding using the same handset’s documented call settings. Confirm with AT&T if unavailable.'
    ],
    ...(['unanswered', 'busy', 'missed'] as const).map(
      (condition) =>
        [
          'att-mobile',
          condition,
          US,
          false,
          'Confirm conditional forwarding for your exact plan and handset with AT&T before enabling it.',
          'Turn off call forwarding using the same handset’s documented call settings. Confirm with AT&T if unavailable.'
        ] as [string, ForwardingCondition, string, boolean, string, string]
    ),
    // BT has no single code for unanswered and busy together: both cancel codes are named.
    [
      'bt-line',
      'missed',
      UK,
      false,
      'Configure unanswered and engaged diversions separately using the carrier guide; test both conditions.',
      'Cancel unanswered diversion with #61# and engaged diversion with #67#.'
    ],
    [
      'bt-mobile',
      'missed',
      UK,
      false,
      'Configure unanswered and busy diversions separately; confirm both conditions with your carrier.',
      'Cancel unanswered with ##61# and busy with ##67#; check voicemail routing afterwards.'
    ],
    // A carrier of the other country, the generic choice, and a "+1" number that is not a US one.
    ['verizon-mobile', 'all', UK, false, generic(UK), GENERIC_CANCEL],
    ['att-mobile', 'all', UK, false, generic(UK), GENERIC_CANCEL],
    ['bt-line', 'all', US, false, generic(US), GENERIC_CANCEL],
    ['bt-mobile', 'busy', US, false, generic(US), GENERIC_CANCEL],
    ['other', 'all', US, false, generic(US), GENERIC_CANCEL],
    ['other', 'missed', UK, false, generic(UK), GENERIC_CANCEL],
    ['verizon-mobile', 'all', '+120255501470', false, generic('+120255501470'), GENERIC_CANCEL],
    ['verizon-mobile', 'all', '+1202555014', false, generic('+1202555014'), GENERIC_CANCEL],
    ['bt-line', 'unanswered', '+6221555012', false, generic('+6221555012'), GENERIC_CANCEL]
  ])('%s, %s, to %s', (service, condition, destination, supported, instructions, cancel) => {
    const instruction = carrierInstruction(service, condition, destination);
    expect(instruction).toMatchObject({ supported, instructions, cancel });
  });

  it('names each carrier’s article and note, and none for the generic advice', () => {
    expect(carrierInstruction('verizon-mobile', 'all', US)).toMatchObject({
      source: CARRIER_GUIDE_URLS.verizonMobile,
      note: 'US domestic destinations only. Confirm your plan’s forwarding and airtime charges.'
    });
    expect(carrierInstruction('att-mobile', 'busy', US)).toMatchObject({
      source: CARRIER_GUIDE_URLS.attMobile,
      note: 'Forwarding overrides wireless voicemail. Domestic destinations only; forwarded duration and long-distance or roaming charges may apply.'
    });
    expect(carrierInstruction('bt-line', 'missed', UK)).toMatchObject({
      source: CARRIER_GUIDE_URLS.btLine,
      note: 'For BT phone lines only; Cloud Voice, Featureline and Smart Divert use different setup. Unanswered diversion starts after 15 seconds. A feature fee and diverted-call charges may apply.'
    });
    expect(carrierInstruction('bt-mobile', 'all', UK)).toMatchObject({
      source: CARRIER_GUIDE_URLS.btMobile,
      note: 'Use the international +44 destination. Confirm plan charges and what happens to voicemail before changing conditional rules.'
    });
    const other = carrierInstruction('verizon-mobile', 'all', UK)!;
    expect(other.source).toBeNull();
    expect(instructionHelp(other)).toBe(
      'Carrier and plan charges may apply. Do not use a different country’s destination or generic dial codes without carrier confirmation. To cancel: Use the cancellation process confirmed by the current carrier. Quorbell cannot switch external carrier rules off.'
    );
  });

  it.each(['', '2025550147', '+0202555014', '+12345', '+1234567890123456', '+1 202 555 0147', 'tel:+12025550147'])(
    'gives no instruction for the destination %j',
    (destination) => {
      for (const { value } of FORWARDING_CONDITIONS) expect(carrierInstruction('other', value, destination)).toBeNull();
    }
  );
});

describe('forwarding warnings', () => {
  it.each<[string, ForwardingCondition, string[]]>([
    ['Answer all calls', 'all', []],
    ['Answer all calls', 'unanswered', [ALL_CALLS_WARNING]],
    ['Answer all calls', 'busy', [ALL_CALLS_WARNING]],
    ['Answer all calls', 'missed', [ALL_CALLS_WARNING]],
    ['Answer missed calls', 'all', [BYPASS_WARNING]],
    ['Answer missed calls', 'unanswered', []],
    ['Answer missed calls', 'missed', []],
    ['Never answer', 'all', []],
    ['Never answer', 'unanswered', []],
    ['Never answer', 'busy', []],
    ['Never answer', 'missed', []]
  ])('incoming %s with %s', (incoming, condition, warnings) => {
    expect(forwardingWarnings(incoming, condition)).toEqual(warnings);
  });
});
