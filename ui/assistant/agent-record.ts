// The agent record: one assistant inside the workspace document.

import { hasOwn, isJsonObject, isText, jsonCopy } from '#repository/json-checks.ts';
import { validatePhoneSettings, type PhoneSettings } from '#telephony/phone-record.ts';
import { isAvatarColor, ORIGINAL_COLOR, type AvatarColor } from './palette';
import {
  AGENT_SHAPES,
  DEFAULT_LANGUAGE,
  DEFAULT_PROACTIVITY,
  DEFAULT_SHAPE,
  DEFAULT_SPEED,
  DEFAULT_VOICE,
  LEGACY_SPEEDS,
  LEGACY_VOICES,
  PROACTIVITY_LEVELS,
  SPEAKING_SPEEDS,
  type AgentShape,
  type Proactivity,
  type Speed
} from './presets';

export const AGENT_ID_MAX = 100;
export const AGENT_NAME_MAX = 60;
export const INSTRUCTIONS_MAX = 15002;
export const LANGUAGE_MAX = 100;
export const VOICE_MAX = 300;
export const EMOTION_MAX = 15;
export const GROUP_MEMBERS_MAX = 200;

export interface AgentRecord {
  id: string;
  /** May be empty in storage; creating an agent requires a non-blank name. */
  name: string;
  instructions?: string;
  color: AvatarColor;
  shape: AgentShape;
  emotion: number;
  language: string;
  /** In practice one of the voice presets. */
  voice: string;
  speed: Speed;
  notifications: boolean;
  /** Absent means "Standard". */
  proactivity?: Proactivity;
  /** Ids of the other agents of a group agent. */
  members?: string[];
  phone?: PhoneSettings;
}

/** What a template contributes to a new agent. */
export type AgentTemplateSeed = Partial<Pick<AgentRecord, 'instructions' | 'language' | 'voice' | 'color' | 'shape'>>;

/** Legacy members that reading drops. */
const DROPPED_MEMBERS = new Set(['label', 'description']);

const isSpeed = (value: string): value is Speed => SPEAKING_SPEEDS.some((s) => s.value === value);
const isShape = (value: unknown): value is AgentShape => AGENT_SHAPES.some((s) => s === value);
const isProactivity = (value: unknown): value is Proactivity => PROACTIVITY_LEVELS.some((p) => p.value === value);

/** The current name of a stored voice. */
export function normaliseVoice(voice: string): string {
  return LEGACY_VOICES.get(voice) ?? voice;
}

/** The current speed of a stored one, or null when it maps to none of the three. */
export function normaliseSpeed(speed: string): Speed | null {
  const mapped = LEGACY_SPEEDS.get(speed) ?? speed;
  return isSpeed(mapped) ? mapped : null;
}

export function isAgentId(value: unknown): value is string {
  return isText(value, AGENT_ID_MAX, 1);
}

/**
 * Reads one stored agent, given the ids of all agents of its document (group members must name
 * one of them). Returns the normalised copy or null.
 */
export function readAgentRecord(value: unknown, agentIds: ReadonlySet<string>): AgentRecord | null {
  if (!isJsonObject(value)) return null;
  const agent: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    if (DROPPED_MEMBERS.has(key)) continue;
    const read = readMember(key, member, value, agentIds);
    if (read === INVALID) return null;
    agent[key] = read;
  }
  const required = ['id', 'name', 'color', 'shape', 'emotion', 'language', 'voice', 'speed', 'notifications'];
  return required.every((key) => hasOwn(agent, key)) ? (agent as unknown as AgentRecord) : null;
}

const INVALID = Symbol('invalid');

function readMember(
  key: string,
  member: unknown,
  agent: Record<string, unknown>,
  agentIds: ReadonlySet<string>
): unknown {
  switch (key) {
    case 'id':
      return isAgentId(member) ? member : INVALID;
    case 'name':
      return isText(member, AGENT_NAME_MAX) ? member : INVALID;
    case 'instructions':
      return isText(member, INSTRUCTIONS_MAX) ? member : INVALID;
    case 'color':
      return isAvatarColor(member) ? member : INVALID;
    case 'shape':
      return isShape(member) ? member : INVALID;
    case 'emotion':
      return typeof member === 'number' && Number.isInteger(member) && member >= 0 && member <= EMOTION_MAX
        ? member
        : INVALID;
    case 'language':
      return isText(member, LANGUAGE_MAX) ? member : INVALID;
    case 'voice': {
      if (typeof member !== 'string') return INVALID;
      const voice = normaliseVoice(member);
      return isText(voice, VOICE_MAX) ? voice : INVALID;
    }
    case 'speed':
      return (typeof member === 'string' && normaliseSpeed(member)) || INVALID;
    case 'notifications':
      return typeof member === 'boolean' ? member : INVALID;
    case 'proactivity':
      return isProactivity(member) ? member : INVALID;
    case 'members': {
      const ok =
        Array.isArray(member) &&
        member.length <= GROUP_MEMBERS_MAX &&
        member.every((id) => typeof id === 'string' && id !== agent.id && agentIds.has(id));
      return ok ? [...(member as string[])] : INVALID;
    }
    case 'phone':
      return validatePhoneSettings(member) ?? INVALID;
    default:
      return INVALID;
  }
}

/** A new agent named `name` (trimmed), from a template when one is given. */
export function newAgentRecord(
  name: string,
  template: AgentTemplateSeed = {},
  id: string = crypto.randomUUID()
): AgentRecord {
  return {
    id,
    name: name.trim(),
    instructions: template.instructions ?? '',
    language: template.language ?? DEFAULT_LANGUAGE,
    voice: template.voice ?? DEFAULT_VOICE,
    color: template.color ?? ORIGINAL_COLOR,
    shape: template.shape ?? DEFAULT_SHAPE,
    emotion: 0,
    speed: DEFAULT_SPEED,
    notifications: true,
    proactivity: DEFAULT_PROACTIVITY
  };
}

/** The list with agent `id` replaced by a copy carrying `changes`. */
export function withAgentChanges(
  agents: readonly AgentRecord[],
  id: string,
  changes: Partial<Omit<AgentRecord, 'id'>>
): AgentRecord[] {
  const copied = Object.entries(changes).map(([key, value]) => [key, value === undefined ? value : jsonCopy(value)]);
  return agents.map((agent) => (agent.id === id ? { ...agent, ...Object.fromEntries(copied) } : agent));
}

/** The list without agent `id`, which also leaves every group it belonged to. */
export function removeAgent(agents: readonly AgentRecord[], id: string): AgentRecord[] {
  return agents
    .filter((agent) => agent.id !== id)
    .map((agent) =>
      agent.members?.includes(id) ? { ...agent, members: agent.members.filter((m) => m !== id) } : agent
    );
}
