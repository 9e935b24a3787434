// The package against the native tool: the demo song and the fuzz corpus's
// songs reported and trimmed with several options, each result compared
// with what the command line prints and writes for the same song.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

import { load, report, trim, timeline, limits } from '../index.js';
import { native, root } from './native.js';

const corpus = path.join(root, 'fuzz', 'corpus');
const songs = [
  { name: 'pauses.mid', bytes: fs.readFileSync(path.join(root, 'demo', 'pauses.mid')) },
  ...fs.readdirSync(corpus).sort().map((name) => ({ name, bytes: fs.readFileSync(path.join(corpus, name)) })),
];

// The options, and the command line's arguments for them.
const cuts = [
  { options: {}, args: [] },
  { options: { margin_ms: 250, grid: true }, args: ['-margin', '250', '-grid'] },
];
const trims = [
  { options: {}, args: ['-both'] },
  { options: { start: false, grid: true }, args: ['-end', '-grid'] },
  { options: { end: false, margin_ms: 100 }, args: ['-start', '-margin', '100'] },
];

const firstline = (text) => JSON.parse(text.split('\n')[0]);

test('report: the text, the messages and the -json object of the command line', async () => {
  for (const song of songs) {
    for (const cut of cuts) {
      const got = await report(song.bytes, { name: song.name, ...cut.options });
      const text = native(song.name, song.bytes, cut.args);
      const json = native(song.name, song.bytes, ['-json', ...cut.args]);
      const what = `${song.name} ${cut.args.join(' ')}`;
      assert.equal(got.text, text.stdout, `${what}: text`);
      assert.equal(got.messages, text.stderr, `${what}: messages`);
      assert.deepEqual(got.json, firstline(json.stdout), `${what}: json`);
    }
  }
});

test('trim: the copy, the text, the messages and the -json -out object of the command line', async () => {
  for (const song of songs) {
    for (const cut of trims) {
      const got = await trim(song.bytes, { name: song.name, output: 'copy.mid', ...cut.options });
      const made = native(song.name, song.bytes, cut.args, 'copy.mid');
      const json = firstline(native(song.name, song.bytes, ['-json', '-out', 'out', ...cut.args]).stdout);
      const what = `${song.name} ${cut.args.join(' ')}`;
      assert.equal(got.text, made.stdout, `${what}: text`);
      assert.equal(got.messages, made.stderr, `${what}: messages`);
      // The command line's copy went below the folder; this one into memory.
      assert.deepEqual(got.json, { ...json, output: null }, `${what}: json`);
      assert.deepEqual(got.copy && Buffer.from(got.copy), made.output, `${what}: the copy, byte for byte`);
    }
  }
});

test('report and trim: the kind of failure, null where the command line succeeds', async () => {
  const demo = songs[0].bytes;
  const cases = [
    { name: 'pauses.mid', bytes: demo, kind: null },
    { name: 'notes.txt', bytes: Buffer.from('not a song\n'), kind: 'notmidi' },
    { name: 'empty.mid', bytes: Buffer.alloc(0), kind: 'notmidi' },
    { name: 'damaged.mid', bytes: demo.subarray(0, 100), kind: 'damaged' },
  ];
  for (const song of cases) {
    const made = native(song.name, song.bytes, ['-both'], 'copy.mid');
    for (const got of [await report(song.bytes, { name: song.name }), await trim(song.bytes, { name: song.name })]) {
      assert.equal(got.failure, song.kind, `${song.name}: ${got.messages}`);
      assert.equal(got.failure === null, made.status === 0, `${song.name}: failed exactly where the command line does`);
    }
  }
});

test('trim: a copy named by default after the song', async () => {
  const [song] = songs;
  const got = await trim(song.bytes, { name: 'x/Pauses.MIDI' });
  assert.match(got.text, /(^|\n)output written to x\/Pauses-trimmed\.mid\n$/);
});

// The tool's seconds of a tick by the timeline's tempo map.
function seconds(tempo, tick) {
  let s = tempo.stretches[0];
  for (const stretch of tempo.stretches) {
    if (stretch.tick <= tick)
      s = stretch;
  }
  return (s.units + (tick - s.tick) * s.unitspertick) / tempo.unitspersecond;
}

test('timeline: the song\'s end, its seconds and the bar lines -grid cuts on', async () => {
  for (const song of songs) {
    const json = firstline(native(song.name, song.bytes, ['-json', '-grid']).stdout);
    // A damaged song's tracks end where the reading stopped.
    if (!json.end || json.end.tick < 0 || json.status !== 0 || json.errors.length)
      continue;
    const scale = Math.max(1, json.end.tick);
    const listed = await timeline(song.bytes, { scale, columns: 512 });
    assert.equal(listed.notes.end, json.end.tick, `${song.name}: end`);
    for (const time of [json.first_note, json.last_note, json.end]) {
      if (time && listed.tempo.stretches.length)
        assert.ok(Math.abs(seconds(listed.tempo, time.tick) - time.seconds) < 1e-6, `${song.name}: seconds at ${time.tick}`);
    }
    assert.ok(listed.notes.runs.every((r) => r.key >= 0 && r.key < 128 && r.first <= r.last && r.last < 512));
    if (json.window && listed.notes.division > 0 && json.first_note && json.window.start.tick < json.first_note.tick)
      assert.ok(listed.bars.includes(json.window.start.tick), `${song.name}: the grid's start on a bar line`);
  }
  const [demo] = songs;
  const listed = await timeline(demo.bytes, { scale: 2304, columns: 2304 });
  assert.equal(listed.notes.count, 9);
  assert.deepEqual(listed.bars, Array.from({ length: 7 }, (_, i) => 384 * i));
});

test('the limits are the tool\'s', async () => {
  // The module checks them against its own constants as it is loaded.
  await load();
  assert.deepEqual(limits, { margin_ms: [0, 3600000], threads: [1, 1024] });
  const usage = native('x.mid', songs[0].bytes, ['-margin', '3600001']);
  assert.notEqual(usage.status, 0);
});

test('wrong arguments reject with the error that says which', async () => {
  const bytes = songs[0].bytes;
  const cases = [
    [() => report('song.mid'), TypeError, /^bytes must be a Uint8Array/],
    [() => report(bytes, 5), TypeError, /^options must be an object/],
    [() => report(bytes, { margin: 5 }), TypeError, /^unknown option margin/],
    [() => report(bytes, { name: 3 }), TypeError, /^name must be a string/],
    [() => report(bytes, { name: 'a\0b' }), RangeError, /^name: embedded null/],
    [() => report(bytes, { margin_ms: 1.5 }), TypeError, /^margin_ms must be an integer/],
    [() => report(bytes, { margin_ms: '5' }), TypeError, /^margin_ms must be an integer/],
    [() => report(bytes, { margin_ms: 3600001 }), RangeError, /^margin_ms must be from 0 to 3600000/],
    [() => report(bytes, { grid: 1 }), TypeError, /^grid must be a boolean/],
    [() => trim(bytes, { start: false, end: false }), RangeError, /nothing to trim/],
    [() => trim(bytes, { output: null }), TypeError, /^output must be a string/],
    [() => timeline(bytes, {}), TypeError, /^scale must be given/],
    [() => timeline(bytes, { scale: -1 }), RangeError, /^scale must be from 0/],
    [() => timeline(bytes, { scale: 10, columns: 0 }), RangeError, /^columns must be from 1 to 8192/],
  ];
  for (const [call, type, message] of cases)
    await assert.rejects(call(), (failure) => failure instanceof type && message.test(failure.message));
});

test('the declarations type-check against a program that uses them', () => {
  const tsc = path.join(root, 'js', 'node_modules', 'typescript', 'bin', 'tsc');
  const run = spawnSync(process.execPath, [tsc, '--noEmit', '-p', path.join(root, 'js', 'test', 'tsconfig.json')], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
});
