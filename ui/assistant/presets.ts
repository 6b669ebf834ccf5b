// Fixed choices of an agent's voice, speaking speed, avatar shape and proactivity.

export const VOICE_PRESETS = [
  'Female American',
  'Female British',
  'Female Australian',
  'Female Irish',
  'Female Indian',
  'Male American',
  'Male British',
  'Male Australian',
  'Male Irish',
  'Male Indian'
] as const;

export type VoicePreset = (typeof VOICE_PRESETS)[number];
export const DEFAULT_VOICE: VoicePreset = VOICE_PRESETS[0];

export const SPEAKING_SPEEDS = [
  { value: '0.9', label: 'Slow' },
  { value: '1', label: 'Normal' },
  { value: '1.1', label: 'Fast' }
] as const;

export type Speed = (typeof SPEAKING_SPEEDS)[number]['value'];
export const DEFAULT_SPEED: Speed = '1';

export const AGENT_SHAPES = ['cloud', 'diamond', 'shield', 'bean', 'square', 'star', 'flower', 'egg'] as const;
export type AgentShape = (typeof AGENT_SHAPES)[number];
export const DEFAULT_SHAPE: AgentShape = 'square';

export const PROACTIVITY_LEVELS = [
  { value: 'Off', description: 'Only respond when I ask.' },
  { value: 'Chill', description: 'Bring me things I really need to know.' },
  { value: 'Standard', description: 'Stay on top of my life and bring me useful next steps.' },
  { value: 'High', description: 'Actively help me stay ahead and keep track of loose ends.' }
] as const;

export type Proactivity = (typeof PROACTIVITY_LEVELS)[number]['value'];
/** Also what an agent without a stored proactivity gets. */
export const DEFAULT_PROACTIVITY: Proactivity = 'Standard';

export const DEFAULT_LANGUAGE = 'Auto-detect';

/** Voices of older documents and the preset each one is read as. */
export const LEGACY_VOICES: ReadonlyMap<string, VoicePreset> = new Map<string, VoicePreset>([
  ['Female American (Southern)', 'Female American'],
  ['Female Canadian', 'Female American'],
  ['Female Brazilian', 'Female American'],
  ['Male American (Southern)', 'Male American'],
  ['Male Canadian', 'Male American'],
  ['Male Brazilian', 'Male American'],
  ['Male Filipino', 'Male Indian']
]);

/** Stored speeds other than the three current ones, and the speed each one is read as. */
export const LEGACY_SPEEDS: ReadonlyMap<string, Speed> = new Map<string, Speed>([
  ['0.7', '0.9'],
  ['0.75', '0.9'],
  ['1.2', '1.1'],
  ['1.25', '1.1'],
  ['1.5', '1.1'],
  ['Slow', '0.9'],
  ['Normal', '1'],
  ['Fast', '1.1']
]);
