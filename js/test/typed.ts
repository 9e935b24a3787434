// A program using the declarations, type-checked by the tests (tsc --noEmit).
import { load, report, trim, timeline, limits, type Trim, type Timeline } from '../index.js';

export async function use(bytes: Uint8Array): Promise<number> {
  await load();
  const shown = await report(bytes, { name: 'song.mid', margin_ms: limits.margin_ms[0], grid: true });
  const end: number = shown.json.end ? shown.json.end.tick : 0;
  const cut: Trim = await trim(bytes.buffer as ArrayBuffer, { start: false, output: 'copy.mid' });
  const copied: number = cut.copy ? cut.copy.byteLength : 0;
  const roll: Timeline = await timeline(bytes, { scale: end, columns: 256 });
  const first: number | undefined = roll.bars[0];
  return copied + roll.notes.runs.length + roll.tempo.stretches.length + (first ?? 0) + shown.text.length + cut.messages.length;
}
