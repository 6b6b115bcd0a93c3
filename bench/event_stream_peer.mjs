// The Node peer of bench_event_stream: eventsource-parser + JSON.parse over
// the same bytes, fed in the same chunks through a streaming TextDecoder.
// Usage: node event_stream_peer.mjs <stream file> <chunk bytes> <rounds> <node_modules folder>
// Prints the median MB/s.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [file, chunkText, roundsText, modules] = process.argv.slice(2);
const { createParser } = createRequire(`${modules}/`)('eventsource-parser');
const body = readFileSync(file);
const chunkSize = Number(chunkText);
const chunks = [];
for (let at = 0; at < body.length; at += chunkSize) chunks.push(body.subarray(at, at + chunkSize));

function decode() {
  let textLength = 0;
  const parser = createParser({
    onEvent(event) {
      if (event.data === '[DONE]') return;
      const value = JSON.parse(event.data);
      const content = value?.choices?.[0]?.delta?.content;
      if (typeof content === 'string') textLength += content.length;
    },
  });
  const decoder = new TextDecoder();
  for (const chunk of chunks) parser.feed(decoder.decode(chunk, { stream: true }));
  parser.feed(decoder.decode());
  return textLength;
}

decode();  // warm-up
const speeds = [];
for (let round = 0; round < Number(roundsText); ++round) {
  const start = process.hrtime.bigint();
  decode();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  speeds.push(body.length / 1e6 / seconds);
}
speeds.sort((a, b) => a - b);
console.log(speeds[Math.floor(speeds.length / 2)].toFixed(1));
