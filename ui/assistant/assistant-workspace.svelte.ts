// The agents of the workspace and what can be done with them: loading and saving the workspace
// document, creating (with the plan check), selecting, editing in the agent editor, deleting,
// voice previews and reloading after changes made elsewhere. The workspace layout creates one
// and provides it to the panels and dialogs through context.

import { getContext, setContext } from 'svelte';
import { RepositoryError, type Repository } from '#repository/index.ts';
import type { RequestFn } from '#service/request.ts';
import type { AssistantActions } from '#frame/workspace/assistant-actions.ts';
import type { EditorTab } from '#frame/workspace/route-parameters.ts';
import type { WorkspaceView } from '#frame/workspace/workspace-view.svelte.ts';
import { newAgentRecord, withAgentChanges, type AgentRecord } from './agent-record';
import type { TemplateChoice } from './templates';
import {
  audioPlayer,
  createVoicePreview,
  PREVIEW_UNAVAILABLE,
  type PreviewPlayer,
  type VoicePreview
} from './voice-preview';
import {
  creationWorkspaceDocument,
  deletionWorkspaceDocument,
  readWorkspaceDocument,
  savedWorkspaceDocument,
  WORKSPACE_KEY,
  workspaceState,
  type Permission,
  type StoredMessage,
  type WorkspaceState
} from './workspace-document';
import type { Timers } from '#service/timers.ts';
import { createWorkspaceSaver, type WorkspaceSaver } from './workspace-save';

export const CREATE_FAILED = 'Could not create your agent. Please retry.';
export const DELETE_FAILED = 'Unable to delete agent';
export const RELOAD_AFTER_SAVING = 'Approved changes are saved. Reload after saving your current edits.';
export const ADDITIONAL_AGENTS = 'additional agents';

/** The documents an approved change may have touched. */
const OUTSIDE_CHANGE_KEYS = ['workspace', 'contacts', 'recurring', 'memories'] as const;

export type AgentChanges = Partial<Omit<AgentRecord, 'id'>>;

export interface AssistantWorkspaceOptions {
  repository: Repository;
  view: WorkspaceView;
  request: RequestFn;
  navigate: (path: string) => void;
  actions: AssistantActions;
  timers?: Timers;
  player?: PreviewPlayer;
  /** An agent was created or deleted; `shownId` is the agent shown now. */
  onagentschanged?: (shownId: string) => void;
}

export class AssistantWorkspace {
  #agents = $state<AgentRecord[]>([]);
  #readError = $state('');
  #creationTemplate = $state<TemplateChoice | null>(null);
  /** Open follow-ups the phone editor reported, and the agent they belong to. */
  #followUps = $state<{ agentId: string | null; count: number }>({ agentId: null, count: 0 });
  /** Stored conversation lists the client caches, written beside a new agent. */
  #storedMessages: Record<string, StoredMessage[]> = {};

  readonly view: WorkspaceView;
  readonly actions: AssistantActions;
  readonly #repository: Repository;
  readonly #navigate: (path: string) => void;
  readonly #saver: WorkspaceSaver;
  readonly #preview: VoicePreview;
  #model = 'Auto';
  #permission: Permission = 'Ask before actions';
  readonly #onagentschanged: (shownId: string) => void;
  #stopEffects: () => void;
  #stopFlushHook: () => void = () => {};
  /** What reloads itself after an outside change was taken in (the conversation, an open panel). */
  readonly #reloaded = new Set<() => unknown>();

  constructor({
    repository,
    view,
    request,
    navigate,
    actions,
    timers,
    player = audioPlayer(),
    onagentschanged
  }: AssistantWorkspaceOptions) {
    this.#onagentschanged = onagentschanged ?? (() => {});
    this.view = view;
    this.actions = actions;
    this.#repository = repository;
    this.#navigate = navigate;
    try {
      const read = repository.read(WORKSPACE_KEY, readWorkspaceDocument);
      const state = workspaceState(read);
      this.#agents = [...state.agents];
      this.#model = state.model;
      this.#permission = state.permission;
      view.selectedAgentId = state.active;
    } catch (cause) {
      this.#readError = cause instanceof Error ? cause.message : String(cause);
    }
    this.#saver = createWorkspaceSaver({
      repository,
      current: () => this.document(),
      onerror: (text) => (view.saveError = text),
      timers,
      // The document as read, in the client's own serialisation: loading writes nothing, and the
      // first edit writes the normalised document.
      snapshot: JSON.stringify(this.document())
    });
    this.#preview = createVoicePreview({ request, player, onfailure: () => view.showToast(PREVIEW_UNAVAILABLE) });

    this.#stopEffects = $effect.root(() => {
      // Every change of the document, once the workspace is ready, (re)schedules its save.
      $effect(() => {
        const text = JSON.stringify(this.document());
        if (view.ready && this.#readError === '' && text !== '') this.#saver.changed();
      });
    });
  }

  get agents(): AgentRecord[] {
    return this.#agents;
  }

  /** The repository's read error; the workspace stops with it. */
  get readError(): string {
    return this.#readError;
  }

  /** What the open creation dialog starts from: a template, or nothing. */
  get creationTemplate(): TemplateChoice | null {
    return this.#creationTemplate;
  }

  /** The creation dialog closed without creating. */
  cancelCreation = (): void => {
    this.view.closeCreation();
    this.#creationTemplate = null;
  };

  /** Starts taking part in repository flushes (the layout calls it on mount). */
  start(): void {
    if (this.#readError === '') this.#stopFlushHook = this.#repository.onFlush(() => this.#saver.flush());
  }

  destroy(): void {
    this.#stopFlushHook();
    this.#stopEffects();
    this.#saver.stop();
    this.#preview.close();
  }

  get state(): WorkspaceState {
    return {
      agents: this.#agents,
      active: this.view.selectedAgentId,
      model: this.#model,
      permission: this.#permission
    };
  }

  /** The document the workspace writes. */
  document() {
    return savedWorkspaceDocument(this.state);
  }

  /** The agent in the open editor, null while the editor is closed. */
  get #editing(): string | null {
    return this.view.panels.panel === 'editor' ? (this.shown?.id ?? null) : null;
  }

  /** Open follow-ups of the agent in the editor; the editor opened for another agent counts afresh. */
  get followUpCount(): number {
    const editing = this.#editing;
    return editing !== null && editing === this.#followUps.agentId ? this.#followUps.count : 0;
  }

  /** The phone editor's count of open follow-ups for the agent in the editor. */
  reportFollowUps = (count: number): void => {
    this.#followUps = { agentId: this.#editing, count };
  };

  /** The agent the conversation (and the editor) shows: the selected one, else the first. */
  get shown(): AgentRecord | null {
    return this.#agents.find(({ id }) => id === this.view.selectedAgentId) ?? this.#agents[0] ?? null;
  }

  /** "Retry" of the save-error toast. */
  retrySave = (): Promise<void> => this.#saver.save();

  select = (id: string): void => {
    const view = this.view;
    if (view.section !== 'Assistants') this.#navigate('/app/assistants');
    view.selectedAgentId = id;
    if (view.panels.panel === 'editor') view.editorTab = 'profile';
    view.closeNavigation();
  };

  openEditor = (id: string, tab?: EditorTab): void => {
    const view = this.view;
    const changing = view.panels.panel !== 'editor' || this.shown?.id !== id;
    if (this.shown?.id !== id) view.selectedAgentId = id;
    if (tab !== undefined || changing) view.editorTab = tab ?? 'profile';
    view.openSidePanel('editor');
  };

  /** Any entry point of agent creation: the plan check, then the creation dialog. */
  startCreation = (template: TemplateChoice | null = null): void => {
    // A workspace that could not be read is never written, so nothing can be created in it.
    if (this.readError !== '') {
      this.view.showToast(this.readError);
      return;
    }
    if (this.#agents.length >= 1) {
      this.view.showPlanLimit(ADDITIONAL_AGENTS);
      return;
    }
    this.#creationTemplate = template;
    this.view.openCreation();
  };

  /** Writes a new agent; resolves with the error to show, or "" once it exists. */
  async create(name: string): Promise<string> {
    if (this.readError !== '') return this.readError;
    const agent = newAgentRecord(name, this.#creationTemplate?.seed);
    const document = creationWorkspaceDocument(this.state, agent, this.#storedMessages);
    this.#saver.stop();
    try {
      await this.#repository.write(WORKSPACE_KEY, document);
    } catch (cause) {
      this.#saver.changed();
      return cause instanceof RepositoryError ? cause.message : CREATE_FAILED;
    }
    this.#agents = [...this.#agents, agent];
    this.#storedMessages = { [agent.id]: [] };
    this.view.cachedMessages = { [agent.id]: [] };
    this.view.searchText = '';
    this.view.closeCreation();
    this.#creationTemplate = null;
    this.select(agent.id);
    this.openEditor(agent.id, 'profile');
    this.#saver.saved(JSON.stringify(document));
    this.#onagentschanged(agent.id);
    return '';
  }

  /** An edit in the agent editor (or the phone editor): the agent replaced by a changed copy. */
  update = (id: string, changes: AgentChanges): void => {
    this.#agents = withAgentChanges(this.#agents, id, changes);
  };

  async remove(id: string): Promise<void> {
    const view = this.view;
    if (this.readError !== '') return;
    const document = deletionWorkspaceDocument(this.state, id);
    try {
      await this.#repository.write(WORKSPACE_KEY, document);
    } catch (cause) {
      view.closeDialog();
      view.showToast(cause instanceof RepositoryError ? cause.message : DELETE_FAILED);
      return;
    }
    this.#agents = document.agents;
    this.#storedMessages = {};
    view.cachedMessages = {};
    view.selectedAgentId = document.active;
    view.closePanels(['editor', 'tasks', 'call-log', 'knowledge']);
    view.closeDialog();
    this.#saver.saved(JSON.stringify(document));
    this.#onagentschanged(this.shown?.id ?? '');
  }

  previewVoice = (voice?: string, speed?: string, text?: string): Promise<void> => {
    const agent = this.view.panels.panel === 'editor' ? this.shown : null;
    return this.#preview.preview(voice ?? agent?.voice ?? '', speed ?? agent?.speed ?? '', text);
  };

  /**
   * Asks for `reload` to run (and be waited for) each time an outside change was taken in, before
   * the agents are read again. Answers the function that stops it.
   */
  onReloaded(reload: () => unknown): () => void {
    const entry = () => reload();
    this.#reloaded.add(entry);
    return () => this.#reloaded.delete(entry);
  }

  /** Stops the voice preview playing or on its way, if any. */
  stopVoicePreview = (): void => this.#preview.stop();

  /**
   * After the service itself changed the workspace (previous phone settings given to an agent):
   * the workspace and settings documents are read again and the agents taken from them.
   */
  async reloadFromService(): Promise<void> {
    await Promise.all([this.#repository.refresh(WORKSPACE_KEY), this.#repository.refresh('product')]);
    const state = workspaceState(this.#repository.read(WORKSPACE_KEY, readWorkspaceDocument));
    this.#agents = [...state.agents];
    this.#saver.saved(JSON.stringify(this.document()));
  }

  /** After an approved change: take in the documents the service changed, unless edits are unsaved. */
  async reloadAgents(): Promise<void> {
    if (this.#saver.dirty) {
      this.view.showToast(RELOAD_AFTER_SAVING);
      return;
    }
    try {
      await Promise.all(OUTSIDE_CHANGE_KEYS.map((key) => this.#repository.refresh(key)));
      await Promise.all([...this.#reloaded].map((reload) => reload()));
      const state = workspaceState(this.#repository.read(WORKSPACE_KEY, readWorkspaceDocument));
      this.#agents = [...state.agents];
      this.#saver.saved(JSON.stringify(this.document()));
    } catch (cause) {
      this.view.showToast(cause instanceof Error ? cause.message : String(cause));
    }
  }
}

const ASSISTANTS_KEY = Symbol('assistant-workspace');

export function provideAssistants(assistants: AssistantWorkspace): AssistantWorkspace {
  return setContext(ASSISTANTS_KEY, assistants);
}

export function useAssistants(): AssistantWorkspace {
  const assistants = getContext<AssistantWorkspace | undefined>(ASSISTANTS_KEY);
  if (!assistants) throw new Error('The agents are provided by the workspace layout');
  return assistants;
}
