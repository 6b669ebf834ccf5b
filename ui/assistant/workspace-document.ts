// The workspace document (repository key "workspace"): the agents, the selected agent, and
// members kept for older clients. It is validated and normalised on every read; the client
// always writes it in one shape.

import { hasOwn, isBlank, isJsonObject, isText, jsonCopy, type JsonObject } from '#repository/json-checks.ts';
import { isAgentId, readAgentRecord, removeAgent, type AgentRecord } from './agent-record';

export const WORKSPACE_KEY = 'workspace';
export const AGENTS_MAX = 200;
export const CUSTOM_VOICES_MAX = 50;
export const STORED_MESSAGES_MAX = 2000;
export const MODEL_MAX = 100;

export const PERMISSIONS = ['Bypass all', 'Ask before actions', 'Read only'] as const;
export type Permission = (typeof PERMISSIONS)[number];
export const DEFAULT_PERMISSION: Permission = 'Ask before actions';
export const DEFAULT_MODEL = 'Auto';

export interface CustomVoice {
  /** Starts with "custom:". */
  id: string;
  name: string;
}

/** A message of the conversation lists that older clients kept in the document. */
export interface StoredMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  agentId?: string;
  voice?: { key: string; duration: number };
  attachments?: string[];
}

export interface WorkspaceDocument {
  agents: AgentRecord[];
  /** The selected agent's id; empty exactly when there is no agent. */
  active: string;
  customVoices?: CustomVoice[];
  editor: string | null;
  /** Agent id to stored messages. */
  messages: Record<string, StoredMessage[]>;
  model: string;
  permission: Permission;
}

/** What the workspace keeps of the document between reads. */
export interface WorkspaceState {
  agents: readonly AgentRecord[];
  active: string;
  model: string;
  permission: Permission;
}

const DOCUMENT_MEMBERS = new Set(['agents', 'active', 'customVoices', 'editor', 'messages', 'model', 'permission']);
const MESSAGE_MEMBERS = new Set(['id', 'role', 'text', 'agentId', 'voice', 'attachments']);

/** Validates and normalises a stored workspace document; null when it cannot be used. */
export function readWorkspaceDocument(value: unknown): WorkspaceDocument | null {
  if (!isJsonObject(value) || !Object.keys(value).every((key) => DOCUMENT_MEMBERS.has(key))) return null;

  const { agents: storedAgents, active, editor } = value;
  if (!Array.isArray(storedAgents) || storedAgents.length > AGENTS_MAX) return null;
  const ids = new Set<string>();
  for (const agent of storedAgents) {
    if (!isJsonObject(agent) || !isAgentId(agent.id) || ids.has(agent.id)) return null;
    ids.add(agent.id);
  }
  const agents: AgentRecord[] = [];
  for (const stored of storedAgents) {
    const agent = readAgentRecord(stored, ids);
    if (agent === null) return null;
    agents.push(agent);
  }

  if (typeof active !== 'string' || (ids.size === 0 ? active !== '' : !ids.has(active))) return null;
  if (!(editor === null || (typeof editor === 'string' && ids.has(editor)))) return null;

  const messages = readMessages(value.messages, ids);
  if (messages === null) return null;

  const document: WorkspaceDocument = {
    agents,
    active,
    editor,
    messages,
    model: DEFAULT_MODEL,
    permission: DEFAULT_PERMISSION
  };
  if (hasOwn(value, 'customVoices')) {
    const voices = readCustomVoices(value.customVoices);
    if (voices === null) return null;
    document.customVoices = voices;
  }
  if (hasOwn(value, 'model')) {
    if (!isText(value.model, MODEL_MAX) || isBlank(value.model)) return null;
    document.model = value.model;
  }
  if (hasOwn(value, 'permission')) {
    const permission = PERMISSIONS.find((p) => p === value.permission);
    if (permission === undefined) return null;
    document.permission = permission;
  }
  return document;
}

function readCustomVoices(value: unknown): CustomVoice[] | null {
  if (!Array.isArray(value) || value.length > CUSTOM_VOICES_MAX) return null;
  const ids = new Set<string>();
  for (const voice of value) {
    if (!isJsonObject(voice) || !hasExactly(voice, ['id', 'name'])) return null;
    const { id, name } = voice;
    if (!isText(id, 100) || !id.startsWith('custom:') || ids.has(id)) return null;
    if (!isText(name, 60, 1) || isBlank(name)) return null;
    ids.add(id);
  }
  return value.map((voice: CustomVoice) => ({ id: voice.id, name: voice.name }));
}

function readMessages(value: unknown, agentIds: ReadonlySet<string>): Record<string, StoredMessage[]> | null {
  if (!isJsonObject(value)) return null;
  const lists = Object.entries(value);
  for (const [agentId, list] of lists) {
    if (!agentIds.has(agentId) || !Array.isArray(list) || list.length > STORED_MESSAGES_MAX) return null;
    const ids = new Set<string>();
    for (const message of list) {
      if (!isStoredMessage(message, agentIds) || ids.has(message.id)) return null;
      ids.add(message.id);
    }
  }
  return jsonCopy(Object.fromEntries(lists) as Record<string, StoredMessage[]>);
}

function isStoredMessage(value: unknown, agentIds: ReadonlySet<string>): value is StoredMessage {
  if (!isJsonObject(value) || !Object.keys(value).every((key) => MESSAGE_MEMBERS.has(key))) return false;
  const { id, role, text, agentId, voice, attachments } = value;
  if (!isText(id, 100, 1) || (role !== 'user' && role !== 'assistant') || !isText(text, 100000)) return false;
  if (hasOwn(value, 'agentId') && !(typeof agentId === 'string' && agentIds.has(agentId))) return false;
  if (hasOwn(value, 'voice')) {
    if (!isJsonObject(voice) || !hasExactly(voice, ['key', 'duration']) || !isText(voice.key, 1000)) return false;
    if (typeof voice.duration !== 'number' || !Number.isFinite(voice.duration) || voice.duration < 0) return false;
  }
  if (hasOwn(value, 'attachments')) {
    if (!Array.isArray(attachments) || attachments.length > 100 || !attachments.every((a) => isText(a, 1000)))
      return false;
  }
  return true;
}

function hasExactly(record: JsonObject, members: readonly string[]): boolean {
  const keys = Object.keys(record);
  return keys.length === members.length && members.every((member) => hasOwn(record, member));
}

/** The workspace state of a read document; an absent document is an empty workspace. */
export function workspaceState(document: WorkspaceDocument | null): WorkspaceState {
  return {
    agents: document?.agents ?? [],
    active: document?.active ?? '',
    model: document?.model ?? DEFAULT_MODEL,
    permission: document?.permission ?? DEFAULT_PERMISSION
  };
}

/** The document the workspace saves. */
export function savedWorkspaceDocument(
  state: WorkspaceState,
  messages: Readonly<Record<string, readonly StoredMessage[]>> = {}
): WorkspaceDocument {
  return {
    agents: jsonCopy([...state.agents]),
    messages: jsonCopy({ ...messages }) as Record<string, StoredMessage[]>,
    customVoices: [],
    active: state.active,
    editor: null,
    model: state.model,
    permission: state.permission
  };
}

/**
 * The document written when an agent is created: the agent appended and selected, and an
 * empty conversation list for it beside the lists the client has cached.
 */
export function creationWorkspaceDocument(
  state: WorkspaceState,
  agent: AgentRecord,
  cachedMessages: Readonly<Record<string, readonly StoredMessage[]>>
): WorkspaceDocument {
  return savedWorkspaceDocument(
    { ...state, agents: [...state.agents, agent], active: agent.id },
    { ...cachedMessages, [agent.id]: [] }
  );
}

/** The document written when agent `id` is deleted; the first remaining agent becomes selected. */
export function deletionWorkspaceDocument(state: WorkspaceState, id: string): WorkspaceDocument {
  const agents = removeAgent(state.agents, id);
  return savedWorkspaceDocument({ ...state, agents, active: agents[0]?.id ?? '' });
}
