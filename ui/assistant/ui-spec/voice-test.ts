// The voice test controls shown above a question that offers voices or speeds: a sentence and a
// speed shared by the whole conversation, and the entry point to custom voices.

import { DEFAULT_SPEED, type Speed } from '#assistant/presets.ts';

export const VOICE_TEST_TEXTS = {
  sentence: 'Voice test sentence',
  placeholder: 'Type a sentence to test (optional)',
  speed: 'Preview speaking speed',
  customVoice: 'Upload your own voice · Paid',
  note: 'Listen before choosing. Preview speed does not change your agent.'
} as const;

export const VOICE_TEST_SENTENCE_MAX = 300;

/** The plan-limit feature the custom voice button names. */
export const CUSTOM_VOICE_FEATURE = 'Custom voice';

/** The shared voice test setting of a conversation. */
export interface VoiceTestSettings {
  sentence: string;
  speed: Speed;
}

export function initialVoiceTest(): VoiceTestSettings {
  return { sentence: '', speed: DEFAULT_SPEED };
}

export function sentencePlaceholder(previewText: string | undefined): string {
  return previewText || VOICE_TEST_TEXTS.placeholder;
}
