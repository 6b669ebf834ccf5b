// The carrier review under "Porting details" without its interface: when it counts as pending,
// what each control allows, and the lines, badges and choices it shows.

import {
  spaced,
  type CarrierAction,
  type CarrierReviewState,
  type PortingDocument,
  type Requirement
} from './porting-rules';

export const ACTION_DONE = 'Carrier progress updated.';
export const ACTION_FAILED = 'Carrier progress could not be confirmed.';
export const LOA_FAILED = 'Authorization template is unavailable.';
export const PACKAGE_FAILED = 'Review package is unavailable.';
export const PENDING_LINE = 'Waiting for carrier confirmation. Check progress before resending.';
export const NO_ACTION_URL = 'Carrier or assisted review required.';
export const LOA_FILE = 'carrier-letter-of-authorization.pdf';
export const PACKAGE_FILE = 'private-porting-review.zip';
export const ATTESTATION =
  'I am authorized to transfer this business number, reviewed the order and signed documents, and understand the effects on existing service.';
export const KEEP_SERVICE = 'Keep existing service active until the port completes.';

export type ValueSource = 'text' | 'pin' | 'pac';

export const VALUE_SOURCES: readonly { value: ValueSource; label: string }[] = [
  { value: 'text', label: 'Enter value' },
  { value: 'pin', label: 'Saved PIN' },
  { value: 'pac', label: 'Saved UK PAC' }
];

const PENDING_SYNC = new Set(['busy', 'creating', 'uncertain']);

export const isPending = (provider: Pick<CarrierReviewState, 'sync'>): boolean => PENDING_SYNC.has(provider.sync);

export const prepareLabel = (prepared: boolean): string => (prepared ? 'Update draft' : 'Prepare carrier draft');

/** "Carrier: {status}" with " · {scheduledAt}" when dated; empty without a status. */
export function carrierLine(provider: CarrierReviewState): string {
  if (provider.status === undefined) return '';
  const date = provider.scheduledAt !== undefined ? ` · ${provider.scheduledAt}` : '';
  return `Carrier: ${spaced(provider.status)}${date}`;
}

export function referenceLine(provider: CarrierReviewState): string {
  return provider.supportReference !== undefined ? `Reference: ${provider.supportReference}` : '';
}

/** The requirement's badge: its status, else "Provided" or "Missing"; hyphens as spaces. */
export function requirementBadge(requirement: Requirement): string {
  if (requirement.status !== '') return spaced(requirement.status);
  return requirement.hasValue ? 'Provided' : 'Missing';
}

/** The requirement's help: its description and, when it has any, the accepted values. */
export function requirementHelp(requirement: Requirement): string {
  if (requirement.acceptableValues.length === 0) return requirement.description;
  return [requirement.description, `Accepted: ${requirement.acceptableValues.join(', ')}`].join(' ');
}

export interface Choice {
  value: string;
  label: string;
}

export function documentChoices(documents: readonly PortingDocument[]): Choice[] {
  return uniqueLabels([
    { value: '', label: 'Choose document' },
    ...documents.map((d) => ({ value: d.id, label: d.name }))
  ]);
}

/**
 * Choices whose labels are all different (a drop-down tells its entries by label): a repeated
 * label gets its count, "bill.pdf (2)".
 */
function uniqueLabels(choices: Choice[]): Choice[] {
  const counts = new Map<string, number>();
  return choices.map((choice) => {
    const n = (counts.get(choice.label) ?? 0) + 1;
    counts.set(choice.label, n);
    return n === 1 ? choice : { ...choice, label: `${choice.label} (${n})` };
  });
}

/** "Send as": the two fixed purposes, then every document requirement. */
export function sendAsChoices(requirements: readonly Requirement[]): Choice[] {
  return uniqueLabels([
    { value: 'loa', label: 'Signed authorization' },
    { value: 'bill', label: 'Recent bill' },
    ...requirements.filter((r) => r.fieldType === 'document').map((r) => ({ value: r.id, label: r.name }))
  ]);
}

export const textualRequirements = (requirements: readonly Requirement[]): Requirement[] =>
  requirements.filter((r) => r.fieldType === 'textual');

export function requirementChoices(requirements: readonly Requirement[]): Choice[] {
  return uniqueLabels([
    { value: '', label: 'Choose requirement' },
    ...textualRequirements(requirements).map((r) => ({ value: r.id, label: r.name }))
  ]);
}

export const actionLine = (action: CarrierAction): string => `${action.type}: ${action.status}`;

export interface ReviewControls {
  busy: boolean;
  provider: CarrierReviewState;
  documentId: string;
  requirementId: string;
  source: ValueSource;
  value: string;
  attested: boolean;
}

/** Which buttons of the section can be pressed now. */
export function enabledControls(c: ReviewControls) {
  const pending = isPending(c.provider);
  const talk = !c.busy && !pending;
  return {
    prepare: talk,
    refresh: !c.busy,
    downloads: !c.busy,
    sendDocument: talk && c.documentId !== '',
    sendRequirement: talk && c.requirementId !== '' && (c.source !== 'text' || c.value !== ''),
    submit: talk && c.attested && c.provider.sync === 'ready',
    cancel: talk
  };
}
