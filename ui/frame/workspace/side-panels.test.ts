import { describe, expect, it } from 'vitest';
import {
  closeSidePanel,
  focusReturnControl,
  NO_SIDE_PANEL,
  openSidePanel,
  panelKey,
  toggleSidePanel,
  type SidePanel,
  type SidePanelState
} from './side-panels';

describe('the side-panel rule', () => {
  const panels: SidePanel[] = ['editor', 'knowledge', 'tasks', 'call-log'];

  it('keeps at most one panel open, whatever was open before', () => {
    for (const before of panels) {
      for (const after of panels) {
        const state = openSidePanel(openSidePanel(NO_SIDE_PANEL, before), after);
        expect(state.panel).toBe(after);
      }
    }
  });

  it('opens the tasks panel on a task, and the plain button on none', () => {
    const onTask = openSidePanel(NO_SIDE_PANEL, 'tasks', { taskId: 't1' });
    expect(onTask).toMatchObject({ panel: 'tasks', taskId: 't1' });
    expect(openSidePanel(onTask, 'tasks')).toMatchObject({ panel: 'tasks', taskId: null });
  });

  it('opens the call log on an alert’s call, and clears the call from its button', () => {
    const onCall = openSidePanel(openSidePanel(NO_SIDE_PANEL, 'editor'), 'call-log', { callId: 'c9' });
    expect(onCall).toEqual({ panel: 'call-log', taskId: null, callId: 'c9' });
    expect(toggleSidePanel(closeSidePanel(onCall), 'call-log')).toEqual({
      panel: 'call-log',
      taskId: null,
      callId: null
    });
  });

  it('closes a panel whose button is pressed again, and opens another’s', () => {
    const tasks = openSidePanel(NO_SIDE_PANEL, 'tasks');
    expect(toggleSidePanel(tasks, 'tasks').panel).toBeNull();
    expect(toggleSidePanel(tasks, 'knowledge').panel).toBe('knowledge');
  });

  it.each<[string, SidePanelState, SidePanelState, boolean]>([
    [
      'another task rebuilds the tasks panel',
      { panel: 'tasks', taskId: 'a', callId: null },
      { panel: 'tasks', taskId: 'b', callId: null },
      false
    ],
    [
      'another call rebuilds the call log',
      { panel: 'call-log', taskId: null, callId: 'a' },
      { panel: 'call-log', taskId: null, callId: 'b' },
      false
    ],
    [
      'a call does not rebuild the tasks panel',
      { panel: 'tasks', taskId: 'a', callId: 'x' },
      { panel: 'tasks', taskId: 'a', callId: 'y' },
      true
    ]
  ])('%s', (_, first, second, same) => {
    expect(panelKey(first, 'agent-1') === panelKey(second, 'agent-1')).toBe(same);
  });

  it('rebuilds a panel for another agent', () => {
    const state = openSidePanel(NO_SIDE_PANEL, 'call-log', { callId: 'c' });
    expect(panelKey(state, 'a')).not.toBe(panelKey(state, 'b'));
  });

  it.each<[SidePanel, boolean, string]>([
    ['editor', false, 'agent'],
    ['editor', true, 'agent'],
    ['knowledge', false, 'knowledge'],
    ['knowledge', true, 'options'],
    ['tasks', false, 'tasks'],
    ['tasks', true, 'options'],
    ['call-log', true, 'call-log']
  ])('closing %s (compact %s) returns focus to %s', (panel, compact, control) => {
    expect(focusReturnControl(panel, compact)).toBe(control);
  });
});
