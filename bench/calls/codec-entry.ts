// The modules the codec benchmark times, as the interface ships them.
export { MicrophoneEncoder } from '../../ui/calls/microphone-encoder';
export { decodeMulawInto } from '../../ui/calls/mulaw';
export { encodeBase64, readAudioFrame } from '../../ui/calls/audio-frames';
