// The workspace of the call tests, in the browser flows and in the shell: one agent, "Reception",
// whose line has a business number and whose notifications are on. Plain data, no imports, so
// both test suites can use it.

export const AGENT_ID = 'agent-reception';
export const PHONE = {
  version: 1,
  businessNumber: '+12025550123',
  handoffNumber: '+12025550188',
  country: 'US',
  numberType: 'local',
  carrier: '',
  method: 'forwarding',
  makingCalls: 'Always',
  incoming: 'Answer all calls',
  fallback: 'handoff',
  transfer: 'Ask before connecting',
  urgentOnly: true,
  blockSpam: true,
  quietHours: false,
  quietStart: '22:00',
  quietEnd: '07:00',
  timezone: 'America/New_York',
  introduceQuorbell: false,
  leaveVoicemail: true,
  callbacks: true,
  typingSounds: false,
  backgroundAudio: 'None',
  calendarAccess: false
};

export const WORKSPACE = {
  agents: [
    {
      id: AGENT_ID,
      name: 'Reception',
      color: 'var(--color-chart-1)',
      shape: 'square',
      emotion: 0,
      language: 'Auto-detect',
      voice: 'Female American',
      speed: '1',
      notifications: true,
      phone: PHONE
    }
  ],
  active: AGENT_ID,
  editor: null,
  messages: {},
  model: 'Auto',
  permission: 'Ask before actions'
};
