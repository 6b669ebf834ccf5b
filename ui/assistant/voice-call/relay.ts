// The managed transport's relay rule: when the service asks for relayed media only, an offer
// whose SDP has no relay candidate cannot reach the audio relay. The client then builds the
// peer connection once more before it gives up.

export const RELAY_UNREACHABLE = 'The call could not reach the Telnyx audio relay.';

/** Whether the SDP has a candidate line of type relay. */
export function hasRelayCandidate(sdp: string): boolean {
  return sdp.split(/\r?\n/).some((line) => /^a=candidate:.*\styp relay(\s|$)/.test(line));
}

export type OfferDecision = 'send' | 'rebuild' | 'fail';

/** What to do with a gathered offer: `attempt` is 1 for the first peer connection, 2 for the rebuilt one. */
export function offerDecision(policy: string, sdp: string, attempt: number): OfferDecision {
  if (policy !== 'relay' || hasRelayCandidate(sdp)) return 'send';
  return attempt < 2 ? 'rebuild' : 'fail';
}
