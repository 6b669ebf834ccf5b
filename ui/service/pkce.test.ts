import { describe, expect, it } from 'vitest';
import { base64Url, challengeFor, createPkcePair } from './pkce';

describe('PKCE S256', () => {
  it('derives the challenge of the RFC 7636 example verifier', async () => {
    await expect(challengeFor('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).resolves.toBe(
      'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM'
    );
  });

  it('encodes base64url without padding', () => {
    expect(base64Url(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe('-__-');
    expect(base64Url(new Uint8Array([0x74, 0x6f]))).toBe('dG8');
  });

  it('makes a fresh 43-character verifier each time, with its own challenge', async () => {
    const [a, b] = await Promise.all([createPkcePair(), createPkcePair()]);
    expect(a.verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(a.verifier).not.toBe(b.verifier);
    await expect(challengeFor(a.verifier)).resolves.toBe(a.challenge);
  });
});
