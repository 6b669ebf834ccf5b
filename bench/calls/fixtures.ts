// A page of calls like the service sends: mixed directions, statuses, zones and actions.
const STATUSES = ['completed', 'completed', 'missed', 'in-progress', 'voicemail-left', 'completed', 'no-answer'];
const ZONES = ['America/New_York', 'Europe/London', 'Asia/Jakarta', 'America/Los_Angeles'];
const NAMES = ['Maria Lopez', '', 'Sam Patel', 'Acme Plumbing', '', 'Lee Chen'];

export function callPage(count: number, first = 0, next: string | null = null): string {
  const start = Date.parse('2026-12-01T09:00:00Z');
  const calls = Array.from({ length: count }, (_, n) => {
    const i = first + n;
    const status = STATUSES[i % STATUSES.length];
    const startedAt = new Date(start - i * 3_600_000).toISOString();
    return {
      id: `call-${i}`,
      agentId: 'agent-1',
      agentName: 'Front desk',
      direction: i % 3 === 0 ? 'outgoing' : 'incoming',
      contactName: NAMES[i % NAMES.length] || undefined,
      externalNumber: `+1202555${String(1000 + (i % 9000)).padStart(4, '0')}`,
      startedAt,
      connectedAt: status === 'missed' ? undefined : startedAt,
      endedAt: status === 'in-progress' ? undefined : new Date(start - i * 3_600_000 + 95_000).toISOString(),
      timezone: ZONES[i % ZONES.length],
      connectedSeconds: (i * 17) % 600,
      status,
      holdState: i % 50 === 3 ? 'on-hold' : undefined,
      urgentFlagged: i % 40 === 0,
      taskTitle: i % 9 === 0 ? 'Weekly supplier check' : undefined,
      actions: i % 4 === 0 ? [{ id: `action-${i}`, kind: 'follow-up', status: 'open', reference: `task-${i}` }] : [],
      hasRecording: status !== 'missed',
      hasTranscript: status === 'completed',
      hasSummary: status === 'completed'
    };
  });
  return JSON.stringify({ calls, next });
}
