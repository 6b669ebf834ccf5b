// The speech-recognition socket's frames on the turn-based transport and what they do to the
// speech waiting for an answer ("pending"): words shown as they are recognised, final words
// kept, and the pending text sent as the user's turn when the speaker has finished.

export interface RecognitionFrame {
  type: string;
  transcript: string;
  isFinal: boolean;
  speechFinal: boolean;
}

/** A frame as sent, or null when it is not a JSON object. */
export function readRecognitionFrame(text: string): RecognitionFrame | null {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof data !== 'object' || data === null || Array.isArray(data)) return null;
  const frame = data as {
    type?: unknown;
    channel?: { alternatives?: { transcript?: unknown }[] };
    is_final?: unknown;
    speech_final?: unknown;
  };
  const transcript = frame.channel?.alternatives?.[0]?.transcript;
  return {
    type: typeof frame.type === 'string' ? frame.type : '',
    transcript: typeof transcript === 'string' ? transcript : '',
    isFinal: frame.is_final === true,
    speechFinal: frame.speech_final === true
  };
}

export interface HeardSpeech {
  /** The speech still waiting after the frame. */
  pending: string;
  /** The caption to show with the listening state, or null to leave it. */
  caption: string | null;
  /** The user's finished turn to send as a reply, or null. */
  send: string | null;
}

/** What one recognition frame (not an error, while listening) does to the pending speech. */
export function hearFrame(pending: string, frame: RecognitionFrame): HeardSpeech {
  let caption: string | null = null;
  const words = frame.transcript.trim();
  if (words !== '') {
    caption = pending === '' ? words : `${pending} ${words}`;
    if (frame.isFinal) pending = pending === '' ? words : `${pending} ${words}`;
  }
  if ((frame.speechFinal || frame.type === 'UtteranceEnd') && pending !== '') {
    return { pending: '', caption, send: pending };
  }
  return { pending, caption, send: null };
}
