// The "Porting details" card without its interface: the order as the service answers it, the
// form's defaults, the associated-numbers text, which passcodes a save sends, and the lines the
// card shows.

export const SAVE_FAILED = 'Porting draft could not be saved.';
export const SAVED = 'Draft saved.';
export const CHECK_FAILED = 'Carrier check could not finish.';
export const CHECK_UNAVAILABLE = 'Carrier check is unavailable.';
export const UPLOAD_FAILED = 'Document upload failed.';
export const SAVE_BEFORE_UPLOAD = 'Save the porting draft before uploading documents.';
export const DOCUMENT_TOO_LARGE = 'Choose a document smaller than 10 MB.';
export const LINK_EXPIRED = 'Document link expired. Refresh the draft before downloading.';
export const DOWNLOAD_FAILED = 'Document could not be downloaded.';
export const REMOVE_REFUSED = 'Document could not be removed. Refresh the draft and try again.';
export const REMOVE_FAILED = 'Document could not be removed.';
export const PASSCODES_SAVED = 'Passcodes saved';
export const NO_REASON = 'Check the number’s country, type and portability.';

/** 10 MiB: the largest document the card sends. */
export const MAX_DOCUMENT_BYTES = 10 * 1024 * 1024;
export const DOCUMENT_TYPES = 'application/pdf,image/jpeg,image/png';

export type LineType = 'single' | 'multi';

export interface PortingForm {
  holderName: string;
  businessName: string;
  authorizedRole: string;
  address: string;
  city: string;
  region: string;
  postcode: string;
  carrier: string;
  accountNumber: string;
  billingNumber: string;
  lineType: LineType;
  associatedNumbers: string[];
  rangeStart: string;
  rangeEnd: string;
  partialPort: boolean;
  dependenciesReviewed: boolean;
}

export type PortingText = Exclude<
  keyof PortingForm,
  'lineType' | 'associatedNumbers' | 'partialPort' | 'dependenciesReviewed'
>;

export function defaultPortingForm(): PortingForm {
  return {
    holderName: '',
    businessName: '',
    authorizedRole: '',
    address: '',
    city: '',
    region: '',
    postcode: '',
    carrier: '',
    accountNumber: '',
    billingNumber: '',
    lineType: 'single',
    associatedNumbers: [],
    rangeStart: '',
    rangeEnd: '',
    partialPort: false,
    dependenciesReviewed: false
  };
}

export interface PortingDocument {
  id: string;
  name: string;
  url: string;
}

export interface Requirement {
  id: string;
  name: string;
  description: string;
  acceptableValues: string[];
  fieldType: string;
  status: string;
  hasValue: boolean;
}

export interface CarrierAction {
  id: string;
  type: string;
  status: string;
  url?: string;
}

export interface CarrierReviewState {
  sync: string;
  prepared: boolean;
  notice?: string;
  status?: string;
  scheduledAt?: string;
  supportReference?: string;
  requirements: Requirement[];
  actions: CarrierAction[];
}

export interface PortingOrder {
  id: string | null;
  version: number;
  status: string;
  form: PortingForm;
  documents: PortingDocument[];
  secretsSaved: boolean;
  provider: CarrierReviewState | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

/** The form with every member of the answer that has the right type; the rest stay default. */
export function readPortingForm(value: unknown): PortingForm {
  const form = defaultPortingForm();
  if (!isRecord(value)) return form;
  for (const key of Object.keys(form) as (keyof PortingForm)[]) {
    const member = value[key];
    if (key === 'associatedNumbers') form.associatedNumbers = texts(member);
    else if (key === 'lineType') form.lineType = member === 'multi' ? 'multi' : 'single';
    else if (key === 'partialPort' || key === 'dependenciesReviewed') form[key] = member === true;
    else if (typeof member === 'string') form[key] = member;
  }
  return form;
}

function readProvider(value: unknown): CarrierReviewState | null {
  if (!isRecord(value)) return null;
  const state: CarrierReviewState = {
    sync: text(value.sync),
    prepared: value.prepared === true,
    requirements: (Array.isArray(value.requirements) ? value.requirements : []).filter(isRecord).map((r) => ({
      id: text(r.id),
      name: text(r.name),
      description: text(r.description),
      acceptableValues: texts(r.acceptableValues),
      fieldType: text(r.fieldType),
      status: text(r.status),
      hasValue: r.hasValue === true
    })),
    actions: (Array.isArray(value.actions) ? value.actions : []).filter(isRecord).map((a) => {
      const action: CarrierAction = { id: text(a.id), type: text(a.type), status: text(a.status) };
      if (typeof a.url === 'string' && a.url !== '') action.url = a.url;
      return action;
    })
  };
  for (const key of ['notice', 'status', 'scheduledAt', 'supportReference'] as const) {
    if (typeof value[key] === 'string' && value[key] !== '') state[key] = value[key];
  }
  return state;
}

/** The members the card reads from GET .../porting; null when the answer is not an object. */
export function readPortingOrder(body: unknown): PortingOrder | null {
  if (!isRecord(body)) return null;
  return {
    id: typeof body.id === 'string' && body.id !== '' ? body.id : null,
    version: typeof body.version === 'number' && Number.isInteger(body.version) ? body.version : 0,
    status: text(body.status),
    form: readPortingForm(body.form),
    documents: (Array.isArray(body.documents) ? body.documents : [])
      .filter(isRecord)
      .map((d) => ({ id: text(d.id), name: text(d.name), url: text(d.url) }))
      .filter((d) => d.id !== ''),
    secretsSaved: body.secretsSaved === true,
    provider: readProvider(body.provider)
  };
}

/** The list edited as text: one number per line. */
export const joinAssociatedNumbers = (numbers: readonly string[]): string => numbers.join('\n');

/** The text split at every run of white space or commas, without empty pieces. */
export const splitAssociatedNumbers = (value: string): string[] =>
  value.split(/[\s,]+/).filter((piece) => piece !== '');

/**
 * The passcodes a save sends: both, as typed, when either field holds something; none when both
 * are empty (the service keeps what it has).
 */
export function portingSecrets(pin: string, pac: string): { pin: string; pac: string } | undefined {
  return pin !== '' || pac !== '' ? { pin, pac } : undefined;
}

export interface PortingSaveBody {
  id: string | null;
  version: number;
  form: PortingForm;
  secrets?: { pin: string; pac: string };
}

export function portingSaveBody(
  id: string | null,
  version: number,
  form: PortingForm,
  associatedText: string,
  pin: string,
  pac: string
): PortingSaveBody {
  const body: PortingSaveBody = {
    id,
    version,
    form: { ...form, associatedNumbers: splitAssociatedNumbers(associatedText) }
  };
  const secrets = portingSecrets(pin, pac);
  if (secrets) body.secrets = secrets;
  return body;
}

/** A status as the card shows it: every "-" as a space. */
export const spaced = (status: string): string => status.replaceAll('-', ' ');

export interface Portability {
  eligible: boolean;
  country: string;
  lineType: string;
  reason: string;
}

export function readPortability(body: unknown): Portability | null {
  if (!isRecord(body)) return null;
  return {
    eligible: body.eligible === true,
    country: text(body.country),
    lineType: text(body.lineType),
    reason: text(body.reason)
  };
}

export function portabilityLine(result: Portability): string {
  if (result.eligible) return `Portability confirmed · ${result.country} / ${result.lineType}`;
  return `Carrier review needed. ${result.reason !== '' ? result.reason : NO_REASON}`;
}

export const documentTooLarge = (size: number): boolean => size > MAX_DOCUMENT_BYTES;
