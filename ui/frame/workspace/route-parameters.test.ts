import { describe, expect, it } from 'vitest';
import { debugMode, phoneSetupRequest } from './route-parameters';

const at = (path: string) => new URL(`http://app.test${path}`);

describe('the route parameters', () => {
  it.each([
    ['/app/assistants?phone=setup', { agentId: null, tab: 'setup' }],
    ['/app/assistants?phone=setup&agent=a%201', { agentId: 'a 1', tab: 'setup' }],
    ['/app/assistants?phone=setup&agent=a1&task=f9', { agentId: 'a1', tab: 'follow-ups' }],
    ['/app/assistants?phone=setup&task', { agentId: null, tab: 'follow-ups' }],
    ['/app/assistants?phone=calls', null],
    ['/app/assistants', null],
    ['/app/calls?phone=setup', null]
  ])('%s opens the phone setup with %j', (path, request) => {
    expect(phoneSetupRequest(at(path))).toEqual(request);
  });

  it.each([
    ['/app/assistants?debug=true', true],
    ['/app/assistants?debug=1', false],
    ['/app/assistants', false],
    ['/app/settings?debug=true', false]
  ])('%s is in debug mode: %s', (path, debug) => {
    expect(debugMode(at(path))).toBe(debug);
  });
});
