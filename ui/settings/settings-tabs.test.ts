import { describe, expect, it } from 'vitest';
import { redirectFromUrl, tabForKey, tabFromUrl } from './settings-tabs';

const at = (search: string) => new URL(`http://app.test/app/settings${search}`);

describe('the selected settings tab', () => {
  it.each([
    ['', 'account'],
    ['?tab=usage', 'usage'],
    ['?tab=nothing', 'account'],
    ['?calendar=1&tab=data', 'connectors'],
    ['?tab=phone', 'account']
  ])('%s selects %s', (search, tab) => {
    expect(tabFromUrl(at(search))).toBe(tab);
  });

  it.each([
    ['?tab=phone', '/app/assistants?phone=setup'],
    ['?tab=calls', '/app/assistants?phone=setup'],
    ['?tab=account', null]
  ])('%s leads to %s', (search, path) => {
    expect(redirectFromUrl(at(search))).toBe(path);
  });

  it.each([
    ['account', 'ArrowLeft', 'data'],
    ['data', 'ArrowRight', 'account'],
    ['usage', 'ArrowRight', 'billing'],
    ['billing', 'Home', 'account'],
    ['account', 'End', 'data'],
    ['usage', 'ArrowDown', null],
    ['usage', 'Enter', null]
  ] as const)('from %s, %s moves to %s', (from, key, to) => {
    expect(tabForKey(from, key)).toBe(to);
  });
});
