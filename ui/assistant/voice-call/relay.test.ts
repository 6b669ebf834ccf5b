import { describe, expect, it } from 'vitest';
import { hasRelayCandidate, offerDecision } from './relay';

const HOST = 'a=candidate:1 1 udp 2122260223 192.168.1.5 54400 typ host generation 0';
const RELAY = 'a=candidate:3 1 udp 41885439 203.0.113.7 3478 typ relay raddr 0.0.0.0 rport 0';
const sdp = (...lines: string[]) => ['v=0', 'm=audio 9 UDP/TLS/RTP/SAVPF 111', ...lines].join('\r\n');

describe('the relay rule of the managed transport', () => {
  it('finds relay candidates only in candidate lines', () => {
    expect(hasRelayCandidate(sdp(HOST, RELAY))).toBe(true);
    expect(hasRelayCandidate(sdp(HOST))).toBe(false);
    expect(hasRelayCandidate(sdp('a=note: typ relay'))).toBe(false);
  });

  it.each([
    ['any policy with relay candidates sends', 'relay', sdp(RELAY), 1, 'send'],
    ['the policy "all" sends without relay candidates', 'all', sdp(HOST), 1, 'send'],
    ['relay without a relay candidate rebuilds the first time', 'relay', sdp(HOST), 1, 'rebuild'],
    ['and fails the second time', 'relay', sdp(HOST), 2, 'fail'],
    ['a rebuilt offer with a relay candidate sends', 'relay', sdp(HOST, RELAY), 2, 'send']
  ])('%s', (_, policy, offer, attempt, decision) => {
    expect(offerDecision(policy, offer, attempt)).toBe(decision);
  });
});
