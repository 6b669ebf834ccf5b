// The workspace's view state (all in memory) and the operations the sections use on it: toasts,
// the shared dialog, side panels, the drawer and the menus.

import { getContext, setContext, tick } from 'svelte';
import { sectionOf, type Section } from '../section';
import type { CachedMessage } from './agents';
import { playFeedback } from './feedback';
import type { EditorTab } from './route-parameters';
import {
  closeSidePanel,
  focusReturnControl,
  NO_SIDE_PANEL,
  openSidePanel,
  toggleSidePanel,
  type HeaderControl,
  type OpenRequest,
  type SidePanel,
  type SidePanelState
} from './side-panels';

export type DialogKind = '' | 'create-knowledge' | 'files' | 'limit' | 'delete';

export const NOTICE_MS = 5000;
export const NARROW_QUERY = '(max-width: 767px)';
export const COMPACT_QUERY = '(max-width: 1199px)';

/** An urgent live call as the banner shows it; the alerts' polling fills the list. */
export interface UrgentAlert {
  id: string;
  agentId: string;
  agentName?: string;
  contactName?: string;
  externalNumber: string;
  alertReason?: string;
}

/** The open menus, each with the way to close it. */
class MenuRegistry {
  #open = new Set<() => void>();
  #count = $state(0);

  /** How many menus are open. */
  get count(): number {
    return this.#count;
  }

  opened(close: () => void): () => void {
    this.#open.add(close);
    this.#count = this.#open.size;
    return () => {
      this.#open.delete(close);
      this.#count = this.#open.size;
    };
  }

  closeAll(): void {
    for (const close of [...this.#open]) close();
  }
}

export class WorkspaceView {
  readonly #pathname: () => string;

  #navigationOpen = $state(false);
  #searchOpen = $state(false);
  #searchText = $state('');
  #panels = $state<SidePanelState>(NO_SIDE_PANEL);
  #callLogAgent = $state<{ id: string; name: string } | null>(null);
  #editorTab = $state<EditorTab>('profile');
  #dialogKind = $state<DialogKind>('');
  #dialogAgentId = $state('');
  #limitFeature = $state('');
  #creating = $state(false);
  #libraryOpen = $state(false);
  #toastText = $state('');
  #toastAlert = $state(false);
  #saveError = $state('');
  /** The user swiped the save error away; it stays hidden until the next error. */
  #saveErrorHidden = $state(false);
  #urgentAlerts = $state<UrgentAlert[]>([]);
  #cachedMessages = $state<Record<string, CachedMessage[]>>({});
  #selectedAgentId = $state('');
  #viewportHeight = $state<number | null>(null);
  #viewportTop = $state(0);
  #narrow = $state(false);
  #compact = $state(false);
  #ready = $state(false);

  readonly menus = new MenuRegistry();
  /** The conversation header's controls, for handing focus back when a panel closes. */
  readonly headerControls: Partial<Record<HeaderControl, HTMLElement>> = {};
  #toastTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(pathname: () => string) {
    this.#pathname = pathname;
  }

  /** The side panel open beside the conversation, and what it was opened on. */
  get panels(): SidePanelState {
    return this.#panels;
  }

  /** The agent the call-log panel is about when an urgent call opened it; else the one shown. */
  get callLogAgent(): { id: string; name: string } | null {
    return this.#callLogAgent;
  }

  /** The shared dialog that is open, "" when none. */
  get dialogKind(): DialogKind {
    return this.#dialogKind;
  }

  /** The agent the "delete" and "files" dialogs are about. */
  get dialogAgentId(): string {
    return this.#dialogAgentId;
  }

  /** The feature the plan-limit dialog names. */
  get limitFeature(): string {
    return this.#limitFeature;
  }

  /** The notice toast's text, "" when none shows. */
  get toastText(): string {
    return this.#toastText;
  }

  /** Whether the notice toast reports a failure (an alert toast). */
  get toastAlert(): boolean {
    return this.#toastAlert;
  }

  /** Urgent live calls, as the banner shows them. */
  get urgentAlerts(): UrgentAlert[] {
    return this.#urgentAlerts;
  }

  /** The urgent alerts of the latest poll. */
  showUrgentAlerts = (alerts: UrgentAlert[]): void => {
    this.#urgentAlerts = alerts;
  };

  /** The visual viewport's height once measured (it shrinks under an on-screen keyboard). */
  get viewportHeight(): number | null {
    return this.#viewportHeight;
  }

  /** The visual viewport's offset from the top of the layout viewport. */
  get viewportTop(): number {
    return this.#viewportTop;
  }

  /** The narrow layout (up to 767 px). */
  get narrow(): boolean {
    return this.#narrow;
  }

  /** The compact layout (up to 1199 px; narrow is also compact). */
  get compact(): boolean {
    return this.#compact;
  }

  /** The workspace has mounted and taken part in flushes. */
  get ready(): boolean {
    return this.#ready;
  }

  /** The navigation drawer of the narrow layout is open. */
  get navigationOpen(): boolean {
    return this.#navigationOpen;
  }

  /** The sidebar's search field is shown. */
  get searchOpen(): boolean {
    return this.#searchOpen;
  }

  /** Shows or hides the sidebar's search field; hiding it clears the search. Answers whether it shows. */
  toggleSearch = (): boolean => {
    this.#searchOpen = !this.#searchOpen;
    if (!this.#searchOpen) this.#searchText = '';
    return this.#searchOpen;
  };

  /** The sidebar's search text. */
  get searchText(): string {
    return this.#searchText;
  }

  set searchText(text: string) {
    this.#searchText = text;
  }

  /** The agent editor's tab. */
  get editorTab(): EditorTab {
    return this.#editorTab;
  }

  set editorTab(tab: EditorTab) {
    this.#editorTab = tab;
  }

  /** The agent-creation dialog is open. */
  get creating(): boolean {
    return this.#creating;
  }

  openCreation = (): void => {
    this.#creating = true;
  };

  closeCreation = (): void => {
    this.#creating = false;
  };

  /** The assistant library is open. */
  get libraryOpen(): boolean {
    return this.#libraryOpen;
  }

  closeLibrary = (): void => {
    this.#libraryOpen = false;
  };

  /** The agents' cached conversations, for the sidebar's previews. */
  get cachedMessages(): Record<string, CachedMessage[]> {
    return this.#cachedMessages;
  }

  set cachedMessages(lists: Record<string, CachedMessage[]>) {
    this.#cachedMessages = lists;
  }

  /** The agent the user selected; the conversation shows it while it exists. */
  get selectedAgentId(): string {
    return this.#selectedAgentId;
  }

  set selectedAgentId(id: string) {
    this.#selectedAgentId = id;
  }

  /** The layout's widths as the media queries answer them. */
  measured(narrow: boolean, compact: boolean): void {
    this.#narrow = narrow;
    this.#compact = compact;
    if (!narrow) this.#navigationOpen = false;
  }

  /** The visual viewport as it was last measured. */
  viewportMeasured(height: number, top: number): void {
    this.#viewportHeight = height;
    this.#viewportTop = top;
  }

  /** The workspace has mounted. */
  markReady(): void {
    this.#ready = true;
  }

  get section(): Section {
    return sectionOf(this.#pathname());
  }

  /** The workspace document's save error, "" when none. */
  get saveError(): string {
    return this.#saveError;
  }

  set saveError(text: string) {
    if (text === this.#saveError) return;
    this.#saveError = text;
    this.#saveErrorHidden = false;
    if (text !== '') playFeedback('error');
  }

  /** The save error as the toasts show it: "" when there is none or it was swiped away. */
  get shownSaveError(): string {
    return this.#saveErrorHidden ? '' : this.#saveError;
  }

  hideSaveError = (): void => {
    this.#saveErrorHidden = true;
  };

  showToast = (text: string): void => this.#show(text, false);

  /** A toast that reports a failure: read out at once, with the error sound. */
  showAlertToast = (text: string): void => this.#show(text, true);

  #show(text: string, alert: boolean): void {
    clearTimeout(this.#toastTimer);
    this.#toastText = text;
    this.#toastAlert = alert;
    if (text === '') return;
    playFeedback(alert ? 'error' : 'ready');
    this.#toastTimer = setTimeout(() => (this.#toastText = ''), NOTICE_MS);
  }

  dismissToast = (): void => {
    clearTimeout(this.#toastTimer);
    this.#toastText = '';
  };

  openDialog = (kind: Exclude<DialogKind, ''>, agentId = ''): void => {
    this.closeNavigation();
    this.menus.closeAll();
    this.#dialogAgentId = agentId;
    this.#dialogKind = kind;
  };

  closeDialog = (): void => {
    this.#dialogKind = '';
    this.#dialogAgentId = '';
  };

  /** The plan-limit dialog, which also ends agent creation. */
  showPlanLimit = (feature: string): void => {
    this.#creating = false;
    this.#limitFeature = feature;
    this.openDialog('limit');
  };

  openSidePanel = (panel: SidePanel, request?: OpenRequest): void => {
    if (panel === 'call-log') this.#callLogAgent = null;
    this.#panels = openSidePanel(this.#panels, panel, request);
  };

  toggleSidePanel = (panel: SidePanel): void => {
    const closing = this.#panels.panel === panel;
    if (panel === 'call-log') this.#callLogAgent = null;
    this.#panels = toggleSidePanel(this.#panels, panel);
    if (closing) void this.#returnFocus(panel);
  };

  /** An urgent call's "Open call": the call log on that call, for the alert's agent. */
  openUrgentCall = (alert: UrgentAlert, current: { id: string; name: string }): void => {
    this.#panels = openSidePanel(this.#panels, 'call-log', { callId: alert.id });
    this.#callLogAgent = { id: alert.agentId || current.id, name: alert.agentName || current.name };
  };

  closeSidePanel = (): void => {
    const panel = this.#panels.panel;
    this.#panels = closeSidePanel(this.#panels);
    if (panel) void this.#returnFocus(panel);
  };

  /** Closes the panels that an urgent call or a chat intent replaces, without moving focus. */
  closePanels = (panels: readonly SidePanel[]): void => {
    if (this.#panels.panel && panels.includes(this.#panels.panel)) this.#panels = closeSidePanel(this.#panels);
  };

  async #returnFocus(panel: SidePanel): Promise<void> {
    await tick();
    const control = this.headerControls[focusReturnControl(panel, this.#compact)];
    if (control?.isConnected) control.focus();
  }

  openLibrary = (): void => {
    this.closeNavigation();
    this.menus.closeAll();
    this.#libraryOpen = true;
  };

  openNavigation = (): void => {
    this.#navigationOpen = true;
  };

  closeNavigation = (): void => {
    this.#navigationOpen = false;
  };

  destroy(): void {
    clearTimeout(this.#toastTimer);
  }
}

const WORKSPACE_KEY = Symbol('workspace-view');

export function provideWorkspace(view: WorkspaceView): WorkspaceView {
  return setContext(WORKSPACE_KEY, view);
}

export function useWorkspace(): WorkspaceView {
  const view = getContext<WorkspaceView | undefined>(WORKSPACE_KEY);
  if (!view) throw new Error('The workspace view is provided by the workspace layout');
  return view;
}

/** The workspace view when inside the workspace, for shared controls that also live outside it. */
export function optionalWorkspace(): WorkspaceView | undefined {
  return getContext<WorkspaceView | undefined>(WORKSPACE_KEY);
}
