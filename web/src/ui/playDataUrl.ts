// Plays a sound handed over as a data URL (a voice preview). The page's
// policy lets <audio> load only its own and media-scheme addresses, so the
// sound is decoded and played through Web Audio instead.
let context: AudioContext | null = null;
let playing: AudioBufferSourceNode | null = null;

export function dataUrlBytes(dataUrl: string): ArrayBuffer {
  const comma = dataUrl.indexOf(",");
  const base64 = comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl;
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

export async function playDataUrl(dataUrl: string): Promise<void> {
  context ??= new AudioContext();
  const buffer = await context.decodeAudioData(dataUrlBytes(dataUrl));
  playing?.stop();
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start();
  playing = source;
}
