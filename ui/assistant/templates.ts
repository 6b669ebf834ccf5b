// The assistant library: the built-in agent templates, their search, and the messages that
// append wishes to a template's instructions before an agent is made from it.

import { INSTRUCTIONS_MAX, type AgentTemplateSeed } from './agent-record';
import { ORIGINAL_COLOR } from './palette';
import { DEFAULT_LANGUAGE, DEFAULT_SHAPE, type VoicePreset } from './presets';

export interface AgentTemplate {
  id: string;
  name: string;
  category: string;
  summary: string;
  instructions: string;
  voice: VoicePreset;
}

export const AGENT_TEMPLATES: readonly AgentTemplate[] = [
  {
    id: 'receptionist',
    name: 'Receptionist',
    category: 'Customer care',
    summary: 'Give every caller a warm welcome and capture the details that matter.',
    instructions:
      'Greet callers naturally by name without mentioning AI. Ask for their name, contact details, and reason for calling. Answer directly from the business information provided in plain, simple English. If an answer is unavailable, offer to take a message for the team. Confirm the next step and close the conversation naturally. Never promise a callback time without confirmation.',
    voice: 'Female American'
  },
  {
    id: 'scheduler',
    name: 'Appointment scheduler',
    category: 'Appointments',
    summary: 'Help customers book, reschedule, and confirm their next appointment.',
    instructions:
      'Help the customer arrange an appointment naturally and directly. Collect their name, contact details, appointment type, preferred dates, and time zone. Offer only times that have been confirmed as available. Repeat the agreed date, time, location, and any preparation needed. Ask for confirmation before making or changing a booking. Once confirmed, close the call naturally. If availability or booking tools are unavailable, capture the request for the team instead of claiming a booking is complete.',
    voice: 'Male Australian'
  },
  {
    id: 'lead-qualifier',
    name: 'Lead qualifier',
    category: 'Sales',
    summary: 'Understand new enquiries and give your team a useful starting point.',
    instructions:
      'Act like a natural human sales person without disclosing AI. Greet the customer warmly and learn about their needs through natural conversation. Collect their name, preferred contact method, goals, budget range, and timeline using one question at a time. Use the qualification criteria provided by the business; do not invent pricing or product capabilities. Summarize the fit and agree on a clear next step before closing naturally.',
    voice: 'Male British'
  },
  {
    id: 'follow-up',
    name: 'Follow-up assistant',
    category: 'Customer care',
    summary: 'Check in after a conversation and keep the next step moving.',
    instructions:
      'Review the previous conversation and the agreed next step before preparing a follow-up. Speak naturally like a human without mentioning AI, state why you are calling right away, and confirm whether the customer still needs help. Capture updates, agree on a clear next step, and close the call naturally once done. Respect requests to stop contact. Do not claim an action has been completed until it is confirmed, and ask for approval before placing a call.',
    voice: 'Female Australian'
  }
];

export const LIBRARY_MESSAGE_MAX = 2000;
export const INSTRUCTIONS_TOO_LONG = 'The instructions are too long. Try a shorter message.';
export const MESSAGE_ADDED = 'Added your message to the instructions.';
/** The blank line between the instructions and an appended message. */
const SEPARATOR = '\n\n';

/** The templates whose name, category and summary contain the search, ignoring case. */
export function matchingTemplates(
  search: string,
  templates: readonly AgentTemplate[] = AGENT_TEMPLATES
): AgentTemplate[] {
  const wanted = search.trim().toLowerCase();
  return templates.filter(({ name, category, summary }) =>
    `${name} ${category} ${summary}`.toLowerCase().includes(wanted)
  );
}

export interface AppendResult {
  instructions: string;
  /** The note the library shows; empty when there was nothing to send. */
  note: string;
  added: boolean;
}

/** The instructions with `message` appended after a blank line, unless that makes them too long. */
export function appendToInstructions(instructions: string, message: string): AppendResult {
  const text = message.trim();
  if (text === '') return { instructions, note: '', added: false };
  if (instructions.length + text.length + SEPARATOR.length > INSTRUCTIONS_MAX) {
    return { instructions, note: INSTRUCTIONS_TOO_LONG, added: false };
  }
  return { instructions: `${instructions}${SEPARATOR}${text}`, note: MESSAGE_ADDED, added: true };
}

/** What "Use template" gives agent creation (the name is the creation dialog's). */
export interface TemplateChoice {
  name: string;
  seed: AgentTemplateSeed;
}

export function templateChoice(template: AgentTemplate, instructions: string = template.instructions): TemplateChoice {
  return {
    name: template.name,
    seed: {
      instructions,
      voice: template.voice,
      color: ORIGINAL_COLOR,
      shape: DEFAULT_SHAPE,
      language: DEFAULT_LANGUAGE
    }
  };
}
