import { describe, expect, it } from 'vitest';
import { normaliseBaseUrl, originOf, publicUrl, resolveServiceUrl, SERVICE_BASE_URL, serviceUrl } from './url';

const FALLBACK = 'http://127.0.0.1:8731';

describe('normaliseBaseUrl', () => {
  it.each([
    ['https://api.example.com', 'https://api.example.com'],
    ['  https://api.example.com  ', 'https://api.example.com'],
    ['https://api.example.com/', 'https://api.example.com'],
    ['https://api.example.com///', 'https://api.example.com'],
    [' https://api.example.com/base/ \n', 'https://api.example.com/base'],
    ['', FALLBACK],
    ['   ', FALLBACK],
    [' /// ', FALLBACK]
  ])('%j -> %s', (raw, expected) => {
    expect(normaliseBaseUrl(raw, FALLBACK)).toBe(expected);
  });

  it('leaves no trailing slash on the configured base', () => {
    expect(SERVICE_BASE_URL).not.toMatch(/\/$/);
    expect(SERVICE_BASE_URL).toMatch(/^https?:\/\//);
  });
});

describe('resolveServiceUrl', () => {
  const base = 'https://api.example.com';
  it.each([
    ['/app/bootstrap', 'https://api.example.com/app/bootstrap'],
    ['app/bootstrap', 'https://api.example.com/app/bootstrap'],
    ['/app/chat?agent=a%20b', 'https://api.example.com/app/chat?agent=a%20b'],
    ['', 'https://api.example.com/'],
    ['https://other.example/x', 'https://other.example/x'],
    ['HTTPS://Other.Example/X', 'HTTPS://Other.Example/X'],
    ['Http://other.example/x', 'Http://other.example/x'],
    ['wss://other.example/x', 'https://api.example.com/wss://other.example/x'],
    ['httpsfoo', 'https://api.example.com/httpsfoo']
  ])('%j -> %s', (input, expected) => {
    expect(resolveServiceUrl(base, input)).toBe(expected);
  });

  it('gives the same URL with and without the leading slash on the configured base', () => {
    expect(serviceUrl('app/files/1')).toBe(serviceUrl('/app/files/1'));
    expect(serviceUrl('/app/files/1')).toBe(`${SERVICE_BASE_URL}/app/files/1`);
  });
});

describe('public pages', () => {
  it.each([
    ['https://api.example.com', 'https://api.example.com'],
    ['https://api.example.com:8443/v1', 'https://api.example.com:8443'],
    ['not a url', 'not a url']
  ])('the origin of %s is %s', (base, origin) => {
    expect(originOf(base)).toBe(origin);
  });

  it('puts the path, with its leading slash, after the service origin', () => {
    expect(publicUrl('/pricing')).toBe(`${originOf(SERVICE_BASE_URL)}/pricing`);
    expect(publicUrl('terms')).toBe(publicUrl('/terms'));
  });
});
