import { describe, expect, it } from 'vitest';
import { actionLabel, durationLabel, formatCallTime, playerTime, statusLabel } from './call-format';
import {
  callListPath,
  canListen,
  isRunning,
  readCallPage,
  readUrgentAlerts,
  showsTranscript,
  taskPath,
  type CallRecord
} from './call-record';
import { callRecord } from './call-fixtures';

describe('list pages', () => {
  it('reads calls and the cursor, defaulting what is absent', () => {
    const page = readCallPage({
      calls: [
        { id: 'a', status: 'in-progress', actions: [{ id: 'x', kind: 'follow-up', status: 'open', reference: 't1' }] }
      ],
      next: 'c2'
    });
    expect(page?.next).toBe('c2');
    expect(page?.calls[0]).toMatchObject({
      id: 'a',
      connectedSeconds: 0,
      urgentFlagged: false,
      actions: [{ id: 'x', reference: 't1' }]
    });
    expect(readCallPage({ calls: [], next: null })).toEqual({ calls: [], next: null });
  });

  it.each([
    null,
    [],
    { next: 'x' },
    { calls: [{ status: 'completed' }] },
    { calls: [{ id: 'a', actions: [{ kind: 'x' }] }] }
  ])('refuses %j whole', (body) => {
    expect(readCallPage(body)).toBeNull();
  });

  it('keeps only alerts that name a call and an agent', () => {
    expect(readUrgentAlerts({ alerts: [{ id: 'c', agentId: 'a', externalNumber: '+1' }, { id: 'd' }, 'x'] })).toEqual([
      {
        id: 'c',
        agentId: 'a',
        externalNumber: '+1',
        agentName: undefined,
        contactName: undefined,
        alertReason: undefined
      }
    ]);
    expect(readUrgentAlerts({ alerts: 'none' })).toBeNull();
  });
});

describe('list query', () => {
  it.each([
    [{ agentId: '', q: '' }, '/app/telephony/calls?agentId=&q='],
    [{ agentId: 'a 1', q: ' leak & pipe' }, '/app/telephony/calls?agentId=a+1&q=+leak+%26+pipe'],
    [{ agentId: '', q: '', call: 'c/1', before: 'n2' }, '/app/telephony/calls?agentId=&q=&call=c%2F1&before=n2']
  ])('%j', (query, path) => {
    expect(callListPath(query)).toBe(path);
  });

  it('encodes both values of the task link', () => {
    expect(taskPath('a&b', 't 1')).toBe('/app/assistants?phone=setup&agent=a%26b&task=t%201');
  });
});

describe('row and detail texts', () => {
  it.each<[Partial<CallRecord>, string]>([
    [{ status: 'in-progress' }, 'in progress'],
    [{ status: 'no-answer-left-voicemail' }, 'no answer left voicemail'],
    [{ status: 'in-progress', holdState: 'on-hold' }, 'On hold'],
    [{ status: 'connecting', holdState: 'on-hold' }, 'On hold'],
    [{ status: 'completed', holdState: 'on-hold', endedAt: '2026-03-04T15:40:00Z' }, 'completed']
  ])('status of %j', (fields, label) => {
    expect(statusLabel(callRecord(fields))).toBe(label);
  });

  it.each([
    [95, '1.6 min'],
    [0, '0.0 min'],
    [60, '1.0 min']
  ])('%i connected seconds read %s', (seconds, label) => {
    expect(durationLabel(callRecord({ connectedSeconds: seconds }))).toBe(label);
  });

  it('shows times in the call’s zone, named after the time', () => {
    expect(formatCallTime('2026-03-04T15:30:00Z', 'America/New_York', 'en-US')).toBe(
      'Mar 4, 2026, 10:30 AM · America/New_York'
    );
    expect(formatCallTime('2026-03-04T15:30:00Z', 'Asia/Tokyo', 'en-US')).toBe('Mar 5, 2026, 12:30 AM · Asia/Tokyo');
    expect(formatCallTime('2026-03-04T15:30:00Z', 'Not/AZone', 'en-US')).toMatch(/^Mar [45], 2026, .* · Not\/AZone$/);
    expect(actionLabel({ id: 'a', kind: 'follow-up', status: 'open' }, 'UTC')).toBe('follow-up · open');
    expect(
      actionLabel(
        { id: 'a', kind: 'callback', status: 'scheduled', scheduledAt: '2026-03-04T15:30:00Z' },
        'UTC',
        'en-US'
      )
    ).toBe('callback · scheduled · Mar 4, 2026, 3:30 PM · UTC');
  });

  it.each([
    [0, '0:00'],
    [59.99, '0:59'],
    [61.5, '1:01'],
    [3600, '60:00'],
    [Number.NaN, '–:––'],
    [Number.POSITIVE_INFINITY, '–:––']
  ])('player time %f reads %s', (seconds, label) => {
    expect(playerTime(seconds)).toBe(label);
  });

  it.each<[Partial<CallRecord>, boolean, boolean, boolean]>([
    [{ status: 'connecting' }, true, false, false],
    [{ status: 'in-progress', connectedAt: '2026-03-04T15:30:05Z' }, true, true, false],
    [{ status: 'in-progress' }, true, false, false],
    [
      { status: 'in-progress', connectedAt: '2026-03-04T15:30:05Z', endedAt: '2026-03-04T15:31:00Z' },
      false,
      false,
      false
    ],
    [{ status: 'completed' }, false, false, true],
    [{ status: 'missed', hasSummary: true }, false, false, true],
    [{ status: 'in-progress', connectedAt: '2026-03-04T15:30:05Z', hasTranscript: true }, true, true, true]
  ])('%j: controls %s, listening %s, transcript %s', (fields, running, listen, transcript) => {
    const call = callRecord(fields);
    expect([isRunning(call), canListen(call), showsTranscript(call)]).toEqual([running, listen, transcript]);
  });
});
