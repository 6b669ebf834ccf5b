// A call record for unit tests: a finished incoming call, with the fields a test names.

import type { CallRecord } from './call-record';

export function callRecord(fields: Partial<CallRecord> = {}): CallRecord {
  return {
    id: 'call-1',
    agentId: 'agent-1',
    agentName: 'Front desk',
    direction: 'incoming',
    externalNumber: '+15550100',
    startedAt: '2026-03-04T15:30:00Z',
    timezone: 'America/New_York',
    connectedSeconds: 0,
    status: 'completed',
    urgentFlagged: false,
    actions: [],
    hasRecording: false,
    hasTranscript: false,
    hasSummary: false,
    ...fields
  };
}
