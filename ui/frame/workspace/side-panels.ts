// The side panels beside the conversation: at most one is open, and closing one hands focus
// back to the header control that opens it.

export type SidePanel = 'editor' | 'knowledge' | 'tasks' | 'call-log';

export interface SidePanelState {
  panel: SidePanel | null;
  /** The task the tasks panel opens on. */
  taskId: string | null;
  /** The call the call-log panel opens on. */
  callId: string | null;
}

export const NO_SIDE_PANEL: SidePanelState = { panel: null, taskId: null, callId: null };

export interface OpenRequest {
  taskId?: string | null;
  callId?: string | null;
}

/** Opening one panel closes the others; the tasks and call-log panels open on what is named. */
export function openSidePanel(state: SidePanelState, panel: SidePanel, request: OpenRequest = {}): SidePanelState {
  return {
    panel,
    taskId: panel === 'tasks' ? (request.taskId ?? null) : state.taskId,
    callId: panel === 'call-log' ? (request.callId ?? null) : state.callId
  };
}

export function closeSidePanel(state: SidePanelState): SidePanelState {
  return { ...state, panel: null };
}

/** A header button's press: opens its panel, or closes it when it is the one open. */
export function toggleSidePanel(state: SidePanelState, panel: SidePanel): SidePanelState {
  return state.panel === panel ? closeSidePanel(state) : openSidePanel(state, panel);
}

/**
 * What the tasks and call-log panels are rebuilt on: a new agent, task or call makes a new
 * panel rather than an updated one.
 */
export function panelKey(state: SidePanelState, agentId: string): string {
  if (state.panel === 'tasks') return `tasks:${agentId}:${state.taskId ?? ''}`;
  if (state.panel === 'call-log') return `call-log:${agentId}:${state.callId ?? ''}`;
  return `${state.panel ?? 'none'}:${agentId}`;
}

/** The conversation header's controls that can take focus back. */
export type HeaderControl = 'agent' | 'knowledge' | 'tasks' | 'call-log' | 'options';

/**
 * Where focus goes when a panel closes: the header button that opens it (the agent button for
 * the editor). In the compact layout knowledge and tasks are opened from the options menu, so
 * its trigger takes focus.
 */
export function focusReturnControl(panel: SidePanel, compact: boolean): HeaderControl {
  switch (panel) {
    case 'editor':
      return 'agent';
    case 'call-log':
      return 'call-log';
    default:
      return compact ? 'options' : panel;
  }
}
