// The browser page in a real, headless Chromium: it must report and trim
// each song exactly as the native binary does, draw the piano roll with its
// bar lines where -grid cuts, play the song and its copy, take whole folders
// as the command line's -out batch does, stay off the network and work
// without one once loaded, and cope with a damaged song, a text file, a
// 20 MB song and a folder of 300.
//
// usage: node page_test.mjs SOURCE_DIR BUILD_DIR HUSHCUT MAKESONG MAKESONGS
//        node page_test.mjs --missing SOURCE_DIR
// Exits 77 (skipped) when Chromium, the wasm toolchain, the SoundFont or the
// npm packages are missing, unless CI is set: then that is a failure. With
// --missing it only prints what is missing, one line each, for the
// configure step.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';

const chromium = '/usr/bin/chromium';
const soundfont = '/usr/share/sounds/sf2/TimGM6mb.sf2';

// What the test needs and this machine lacks, each with its package.
function missing(source) {
  const lacks = [];
  if (!fs.existsSync(chromium))
    lacks.push(`no browser at ${chromium} (Debian package chromium)`);
  const clang = spawnSync('clang++-14', ['--version']);
  if (clang.status !== 0 || !fs.existsSync('/usr/lib/wasm32-wasi/libc.a') || !fs.existsSync('/usr/lib/wasm32-wasi/libc++.a'))
    lacks.push('no wasm32-wasi toolchain (clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32)');
  if (!fs.existsSync(soundfont))
    lacks.push(`no SoundFont at ${soundfont} (Debian package timgm6mb-soundfont)`);
  const modules = path.join(source, 'web', 'node_modules');
  if (!['playwright-core', '@bjorn3/browser_wasi_shim', 'fflate', 'spessasynth_lib'].every((p) => fs.existsSync(path.join(modules, p))))
    lacks.push('no npm packages in web/node_modules (run npm ci in web/)');
  return lacks;
}

if (process.argv[2] === '--missing') {
  for (const line of missing(path.resolve(process.argv[3])))
    console.log(line);
  process.exit(0);
}

const [source, build, hushcut, makesong, makesongs] = process.argv.slice(2).map((p) => path.resolve(p));
const out = path.join(build, 'web');
const page = path.join(out, 'page');
const work = path.join(out, 'run');

let failures = 0;
let passes = 0;
function check(ok, what, detail = '') {
  if (ok) {
    ++passes;
  } else {
    ++failures;
    console.log(`FAILED: ${what}${detail ? `\n${detail}` : ''}`);
  }
}
function same(actual, expected, what) {
  check(actual === expected, what, actual === expected ? '' : `  page:   ${JSON.stringify(actual)}\n  native: ${JSON.stringify(expected)}`);
}

function skip(reason) {
  if (process.env.CI) {
    console.log(`FAILED: ${reason} (required under CI)`);
    process.exit(1);
  }
  console.log(`skipped: ${reason}`);
  process.exit(77);
}

const lacks = missing(source);
if (lacks.length)
  skip(lacks.join('; '));
const required = createRequire(path.join(source, 'web', 'package.json'));
const { chromium: launcher } = required('playwright-core');
const { unzipSync } = required('fflate');

const built = spawnSync(path.join(source, 'web', 'build.sh'), [page],
  { env: { ...process.env, BUILD: path.join(out, 'wasm') }, encoding: 'utf8' });
if (built.status !== 0) {
  console.log(`FAILED: web/build.sh\n${built.stdout}${built.stderr}`);
  process.exit(1);
}

// ---------------------------------------------------------------------------
// The songs, and what the native binary makes of them

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const demo = fs.readFileSync(path.join(source, 'demo', 'pauses.mid'));
const songfile = (name, size, seed) => {
  fs.mkdirSync(path.dirname(path.join(work, name)), { recursive: true });
  const made = spawnSync(makesong, [path.join(work, name), size, seed], { encoding: 'utf8' });
  if (made.status !== 0)
    throw new Error(`makesong: ${made.stderr}`);
  return fs.readFileSync(path.join(work, name));
};
// Two of the same name, as from two folders: the second download is numbered.
const songs = [
  { name: 'pauses.mid', bytes: demo, download: 'pauses-trimmed.mid' },
  { name: 'busy.mid', bytes: songfile('busy.mid', '60k', '7'), download: 'busy-trimmed.mid' },
  { name: 'damaged.mid', bytes: demo.subarray(0, 100), download: 'damaged-trimmed.mid' },
  { name: 'notes.txt', bytes: Buffer.from('A shopping list, not a song.\n'), download: 'notes.txt-trimmed.mid' },
  { name: 'pauses.mid', bytes: songfile('second.mid', '5k', '3'), download: 'pauses-trimmed-2.mid' },
  // Named like an option: given as a path, as on a terminal.
  { name: '-b.mid', bytes: demo, download: '-b-trimmed.mid' },
];

const progress = /\d{1,3} *%\r/g;

// Runs the native binary in a folder holding only the song (at its path
// below its folder, a/b/x.mid), under the name the page gives it; a name
// that starts like an option is given as a path, as the page names it.
function native(song, args, output = null) {
  const argument = song.name.startsWith('-') ? `./${song.name}` : song.name;
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  fs.mkdirSync(path.dirname(path.join(dir, song.name)), { recursive: true });
  fs.writeFileSync(path.join(dir, song.name), song.bytes);
  const run = spawnSync(hushcut, [...args, argument, ...(output ? [output] : [])], { cwd: dir });
  const result = {
    status: run.status,
    stdout: run.stdout.toString(),
    stderr: run.stderr.toString().replace(progress, ''),
    output: output && fs.existsSync(path.join(dir, output)) ? fs.readFileSync(path.join(dir, output)) : null,
  };
  fs.rmSync(dir, { recursive: true, force: true });
  return result;
}

// The command line's batch on the names given (relative to dir), into a new
// folder: its summary line, the copies' folder, and how long it took.
function batch(dir, names, args) {
  const into = fs.mkdtempSync(path.join(work, 'out-'));
  const started = process.hrtime.bigint();
  const run = spawnSync(hushcut, [...args, '-out', into, ...names], { cwd: dir, maxBuffer: 1 << 28 });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const summary = run.stderr.toString().trimEnd().split('\n').pop();
  return { summary, into, seconds };
}

// The songs of a folder below dir, as the page sorts them: by their paths' bytes.
function listed(dir, root) {
  const found = [];
  const walk = (below) => {
    for (const entry of fs.readdirSync(path.join(dir, below), { withFileTypes: true })) {
      const name = path.posix.join(below, entry.name);
      if (entry.isDirectory())
        walk(name);
      else
        found.push(name);
    }
  };
  walk(root);
  return found.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}
const songlike = (name) => /\.(mid|midi|smf|kar)$/i.test(name);

// A Standard MIDI File of format 1, each track a list of [tick, bytes] in
// tick order ending at end; division as the header stores it (a time-code
// one as its 16 bits).
function smf(division, tracks, end) {
  const vlq = (n) => {
    const bytes = [n & 0x7f];
    while ((n >>>= 7))
      bytes.unshift(0x80 | (n & 0x7f));
    return bytes;
  };
  const be = (n, size) => Array.from({ length: size }, (_, i) => (n >>> (8 * (size - 1 - i))) & 0xff);
  const chunks = tracks.map((events) => {
    const body = [];
    let at = 0;
    for (const [tick, bytes] of [...events, [end, [0xff, 0x2f, 0x00]]]) {
      body.push(...vlq(tick - at), ...bytes);
      at = tick;
    }
    return [...Buffer.from('MTrk'), ...be(body.length, 4), ...body];
  });
  return Buffer.from([...Buffer.from('MThd'), ...be(6, 4), ...be(1, 2), ...be(tracks.length, 2), ...be(division, 2), ...chunks.flat()]);
}
const meter = (numerator, denominator) => [0xff, 0x58, 0x04, numerator, Math.log2(denominator), 24, 8];
const tempo = (usperbeat) => [0xff, 0x51, 0x03, ...[16, 8, 0].map((shift) => (usperbeat >> shift) & 0xff)];

const nativehas = (option) => !/^invalid option/m.test(native(songs[0], [option, ...(option === '-margin' ? ['0'] : [])]).stderr);

// Times as a person reads them, from the JSON report's decimal text: rounded
// half up to the millisecond, m:ss.mmm and h:mm:ss.mmm past an hour.
function timetext(seconds) {
  const [whole, fraction = ''] = String(seconds).split('.');
  let milli = BigInt(whole) * 1000n + BigInt((fraction + '000').slice(0, 3));
  if (fraction.length > 3 && fraction[3] >= '5')
    milli += 1n;
  const s = milli / 1000n;
  const tail = `${String(s % 60n).padStart(2, '0')}.${String(milli % 1000n).padStart(3, '0')}`;
  return s >= 3600n ? `${s / 3600n}:${String((s / 60n) % 60n).padStart(2, '0')}:${tail}` : `${s / 60n}:${tail}`;
}

// ---------------------------------------------------------------------------
// A server of the page's folder on 127.0.0.1, and a browser kept off the rest

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.png': 'image/png' };
// Every path asked for, and whether the server was down (the offline road);
// isolated pages may measure their memory.
const asked = [];
let down = false;
let isolated = false;
const server = http.createServer((request, response) => {
  const pathname = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  asked.push({ pathname, down });
  if (down) {
    request.socket.destroy();
    return;
  }
  const name = path.join(page, pathname);
  const file = name.endsWith(path.sep) ? path.join(name, 'index.html') : name;
  if (!file.startsWith(page) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  const isolation = isolated ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' } : {};
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', ...isolation });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// Names other than the test's own address resolve nowhere, whatever the page asks.
const launch = (extra = []) => launcher.launch({
  executablePath: chromium,
  args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-sandbox', ...extra],
});
const browser = await launch();
const elsewhere = [];
const local = (url) => url.startsWith(`${origin}/`) || url.startsWith('blob:') || url.startsWith('data:');

// A context whose every request is seen: with service workers blocked none
// is answered from a worker's cache out of sight.
async function newcontext(settings = {}) {
  const made = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 900 }, serviceWorkers: 'block', ...settings });
  await made.route('**/*', (route) => {
    const url = route.request().url();
    if (local(url)) {
      route.continue();
    } else {
      elsewhere.push(url);
      route.abort();
    }
  });
  made.on('request', (request) => {
    if (!local(request.url()))
      elsewhere.push(request.url());
  });
  return made;
}

// Anything the page or its workers print on the console, and page errors.
const problems = [];
function watch(tab) {
  tab.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  // Playwright says so itself where it blocks service workers.
  tab.on('console', (message) => {
    if (!/blocked by Playwright/.test(message.text()))
      problems.push(`console ${message.type()}: ${message.text()}`);
  });
  tab.on('worker', (worker) => worker.on('console', (message) => problems.push(`worker console ${message.type()}: ${message.text()}`)));
  return tab;
}

console.log(`browser: Chromium ${browser.version()}`);
const context = await newcontext();
const tab = watch(await context.newPage());

async function open(where = tab) {
  await where.goto(`${origin}/index.html`);
  await where.waitForSelector('#files', { state: 'attached' });
}

async function settled(count, where = tab) {
  await where.waitForFunction((n) => {
    const all = [...document.querySelectorAll('section.song')];
    return all.length === n && all.every((s) => s.dataset.state === 'done') &&
      document.querySelector('#summary').dataset.state === 'done';
  }, count, { timeout: 300000, polling: 100 });
}

async function sections() {
  return tab.$$eval('section.song', (all) => all.map((s) => ({
    file: s.dataset.file,
    report: s.querySelector('pre.report').textContent,
    messages: s.querySelector('pre.messages').textContent,
    trim: s.querySelector('pre.trim-output').textContent,
    download: s.querySelector('a.download') ? s.querySelector('a.download').getAttribute('download') : null,
    kept: ['keptStart', 'keptEnd'].map((k) => s.querySelector('figure.original canvas').dataset[k]),
    seconds: [...s.querySelectorAll('table.times tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
    line: s.querySelector('summary').textContent.replace(/\s+/g, ' ').trim(),
    open: s.querySelector('details').open,
  })));
}

// Coloured pixels in a section's first piano roll: the notes are drawn.
async function inked(index) {
  return tab.evaluate((i) => {
    const canvas = document.querySelectorAll('section.song')[i].querySelector('figure.original canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let coloured = 0;
    for (let p = 0; p < data.length; p += 4) {
      const [r, g, b] = [data[p], data[p + 1], data[p + 2]];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 40)
        ++coloured;
    }
    return coloured;
  }, index);
}

// The bytes a link offers, read from its blob inside the page: a browser may
// hold back one of many downloads clicked in quick succession, so real
// clicks are kept for one song and for the zip.
async function offered(selector, index = 0) {
  const bytes = await tab.evaluate(async ([s, i]) => {
    const anchor = document.querySelectorAll(s)[i];
    const blob = await (await fetch(anchor.href)).blob();
    // As base64: a 20 MB copy crosses to the test as one string.
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }, [selector, index]);
  return Buffer.from(bytes, 'base64');
}

// A real click on a section's download link: what the user's road saves.
async function clicked(index) {
  const anchor = await (await tab.$$('section.song'))[index].$('a.download');
  const [file] = await Promise.all([tab.waitForEvent('download'), anchor.click()]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

// The zip's entries against the copies they should be, byte for byte.
function zipmatches(entries, copies, what) {
  same(Object.keys(entries).sort().join(' '), Object.keys(copies).sort().join(' '), `${what}: the zip holds every copy by its name`);
  let equal = 0;
  for (const [name, bytes] of Object.entries(entries)) {
    if (copies[name] && Buffer.compare(Buffer.from(bytes), copies[name]) === 0)
      ++equal;
    else
      check(false, `${what}: the zip's ${name} byte for byte`);
  }
  check(equal === Object.keys(copies).length, `${what}: all ${Object.keys(copies).length} copies in the zip byte for byte`);
}

const flags = { both: '-both', start: '-start', end: '-end' };

// The single songs, each in a folder of its own, for the native batch.
const singles = path.join(work, 'singles');
const singlenames = songs.map((song, i) => {
  fs.mkdirSync(path.join(singles, `${i}`), { recursive: true });
  fs.writeFileSync(path.join(singles, `${i}`, song.name), song.bytes);
  return `${i}/${song.name}`;
});

// Compares every section with the native binary's runs for the options given.
// Returns the native copies by download name.
async function compare(mode, extra, label) {
  const copies = {};
  const shown = await sections();
  same(shown.length, songs.length, `${label}: one section per song`);
  for (const [i, song] of songs.entries()) {
    const s = shown[i];
    const what = `${label}: ${song.name} (#${i + 1})`;
    same(s.file, song.name, `${what}: data-file`);
    const report = native(song, extra);
    const trim = native(song, [flags[mode], ...extra], song.download);
    same(s.report, report.stdout, `${what}: report`);
    same(s.messages, report.stderr + trim.stderr, `${what}: messages`);
    same(s.trim, trim.stdout, `${what}: trim output`);
    if (trim.status === 0) {
      copies[song.download] = trim.output;
      same(s.download, song.download, `${what}: download name`);
      // The unshaded part of the picture is as long as the copy.
      const copied = native({ name: song.download, bytes: trim.output }, []);
      const length = Number(/^end: (-?\d+)$/m.exec(copied.stdout)[1]);
      same(`${Number(s.kept[1]) - Number(s.kept[0])}`, `${length}`, `${what}: the unshaded part is the copy's length`);
      if (mode === 'end')
        same(s.kept[0], '0', `${what}: nothing shaded before the first note`);
      if (s.download) {
        const bytes = await offered('section.song a.download', shown.slice(0, i).filter((x) => x.download).length);
        check(Buffer.compare(bytes, trim.output) === 0, `${what}: copy byte for byte`,
          `  page ${bytes.length} bytes, native ${trim.output.length} bytes`);
      }
    } else {
      same(s.download, null, `${what}: no download for a failed copy`);
    }
    // The shading is the window of the copy's JSON report, for every song
    // with a picture.
    const into = fs.mkdtempSync(path.join(work, 'kept-'));
    const kept = JSON.parse(native(song, ['-json', '-out', into, flags[mode], ...extra]).stdout.split('\n')[0]);
    fs.rmSync(into, { recursive: true, force: true });
    if (kept.end.tick >= 0)
      same(JSON.stringify(s.kept), JSON.stringify(kept.window ? [kept.window.start.tick, kept.window.end.tick].map(String) : ['', '']),
        `${what}: the shaded parts are those outside the window of -json -out`);
    if (nativejson) {
      // The table shows the JSON report's times, the seconds as m:ss.mmm.
      const json = JSON.parse(native(song, ['-json', ...extra]).stdout.split('\n')[0]);
      const cell = (v) => (v === null || v === undefined ? '–' : String(v));
      const times = [['first event', json.first_event], ['last event', json.last_event], ['first note', json.first_note],
        ['last note', json.last_note], ['end', json.end]];
      for (const pause of json.pauses || [])
        times.push(['pause from', pause.start], ['pause to', pause.end]);
      if (json.window)
        times.push(['kept from', json.window.start], ['kept to', json.window.end]);
      const expected = times.map(([name, t]) => [name, cell(t && t.tick),
        t && typeof t.seconds === 'number' ? timetext(t.seconds) : '–']);
      same(JSON.stringify(s.seconds), JSON.stringify(expected), `${what}: times in seconds`);
    }
  }
  same(await tab.$eval('#summary', (line) => line.textContent), batch(singles, singlenames, [flags[mode], ...extra]).summary,
    `${label}: the summary line is the command line's batch's`);
  return copies;
}

const nativejson = nativehas('-json');
const nativemargin = nativehas('-margin');
const nativegrid = nativehas('-grid');

// The folder of a few dozen songs at several depths, with songs of every
// name the page takes, a text file, a file named like a song's notes, a
// damaged song, a trimmed one and one named like an option.
const folderdir = path.join(work, 'folder');
const folder = 'songs';
{
  const places = ['', 'a', 'a/b', 'c/d/e', 'c/with space'];
  const endings = ['mid', 'MID', 'midi', 'smf', 'Kar'];
  for (let i = 0; i < 28; ++i)
    songfile(`folder/${folder}/${places[i % places.length]}/song${i}.${endings[i % endings.length]}`, `${3 + (i % 7)}k`, String(100 + i));
  const put = (name, bytes) => {
    fs.mkdirSync(path.dirname(path.join(folderdir, folder, name)), { recursive: true });
    fs.writeFileSync(path.join(folderdir, folder, name), bytes);
  };
  put('pauses.mid', demo);
  put('a/pauses.mid', demo);
  put('a/b/damaged.mid', demo.subarray(0, 100));
  put('c/trimmed.mid', native(songs[0], ['-both'], 'x.mid').output);
  put('-b.mid', demo);
  put('readme.txt', 'Songs for the page.\n');
  put('a/b/notes.mid.txt', 'not a song\n');
  put('a/text.mid', 'Not a song, though named like one.\n');
  put('empty.mid', '');
}
const folderfiles = listed(folderdir, folder);
const foldersongs = folderfiles.filter(songlike);

// ---------------------------------------------------------------------------
// The run

const started = Date.now();
try {
  await open();

  // Times as a person reads them: the page's own clock against a table.
  const clocks = [[0, '0:00.000'], [2, '0:02.000'], [131.6455, '2:11.646'], [59.9996, '1:00.000'],
    [3723.004, '1:02:03.004'], [0.0005, '0:00.001'], [36000, '10:00:00.000']];
  const shownclocks = await tab.evaluate(async (values) => {
    const { timetext: pagetimetext } = await import('./timetext.js');
    return values.map((v) => pagetimetext(v));
  }, clocks.map(([v]) => v));
  for (const [i, [value, text]] of clocks.entries()) {
    same(shownclocks[i], text, `${value} s is shown as ${text}`);
    same(timetext(value), text, `the test's time text agrees for ${value} s`);
  }

  await tab.setInputFiles('#files', songs.map((s) => ({ name: s.name, mimeType: 'audio/midi', buffer: Buffer.from(s.bytes) })));
  await settled(songs.length);
  // What was chosen stays in sight once the picker is emptied for the next choice.
  const chosen = await tab.$eval('#chosen', (line) => ({ text: line.textContent, visible: line.checkVisibility() }));
  check(chosen.visible && songs.every((s) => chosen.text.includes(s.name)), 'a visible line lists the songs chosen', chosen.text);
  check(!(await tab.$eval('#files', (input) => input.checkVisibility({ opacityProperty: true }))),
    'the file picker\'s own "no file chosen" is out of sight');
  const copies = await compare('both', [], 'both ends');
  check(await inked(0) > 100, 'the demo song\'s piano roll is drawn');
  check(await inked(1) > 100, 'the busy song\'s piano roll is drawn');
  check(await inked(2) > 100, 'the damaged song\'s piano roll shows the notes before the damage');
  const lines = (await sections()).map((s) => s.line);
  same(lines[0], 'pauses.mid Trimmed. Pause before the first note 0:02.000, after the last 0:04.000; ' +
    'cut 0:02.000 and 0:04.000; length 0:12.000 → 0:06.000', 'a song\'s line: its name, its verdict, its pauses, the cut and its length');
  check(/^damaged\.mid Failed\./.test(lines[2]), 'a damaged song\'s line says it failed', lines[2]);
  same(lines[2], 'damaged.mid Failed. Damaged: the song ends too early.', 'a damaged song\'s line: its verdict and reason once each');
  same(lines[3], 'notes.txt Failed. Not a MIDI file.', 'a text file\'s line: its verdict and reason once each');
  const saved = await clicked(0);
  same(saved.name, songs[0].download, 'a clicked download is saved under its name');
  check(Buffer.compare(saved.bytes, copies[songs[0].download]) === 0, 'a clicked download saves the copy byte for byte');
  await tab.waitForSelector('#all[data-state="ready"]');
  const [zipped] = await Promise.all([tab.waitForEvent('download'), tab.click('#all')]);
  zipmatches(unzipSync(new Uint8Array(fs.readFileSync(await zipped.path()))), copies, 'songs one by one');

  // -------------------------------------------------------------------------
  // Listening

  // The SoundFont comes in the background once the page is ready, before any play.
  for (let waited = 0; waited < 100 && !asked.some((a) => a.pathname === '/soundfont.sf2'); ++waited)
    await tab.waitForTimeout(100);
  check(asked.some((a) => a.pathname === '/soundfont.sf2'), 'the SoundFont is fetched in the background before the first play');
  const demojson = JSON.parse(native(songs[0], ['-json']).stdout.split('\n')[0]);
  const leadin = demojson.first_note.seconds;
  const songend = demojson.end.seconds;
  // The synthesizer's offline rendering of what the play buttons play.
  const firstsound = await tab.evaluate(async (seconds) => {
    const app = await import('./app.js');
    const player = await import('./player.js');
    const found = {};
    for (const which of ['original', 'copy']) {
      const { bytes } = await app.playable(app.songof('pauses.mid'), which);
      const rendered = await player.render(bytes, seconds);
      let first = null;
      for (let c = 0; c < rendered.numberOfChannels; ++c) {
        const data = rendered.getChannelData(c);
        const at = data.findIndex((x) => Math.abs(x) > 1e-3);
        if (at >= 0 && (first === null || at < first))
          first = at;
      }
      found[which] = first === null ? null : first / rendered.sampleRate;
    }
    return found;
  }, leadin + 1);
  check(firstsound.copy !== null && firstsound.copy < 0.05, 'the copy sounds within 50 ms of its start', JSON.stringify(firstsound));
  check(firstsound.original !== null && firstsound.original >= leadin && firstsound.original < leadin + 0.05,
    `the original sounds after its lead-in of ${leadin} s`, JSON.stringify(firstsound));
  check(asked.some((a) => a.pathname === '/soundfont.sf2'), 'the SoundFont comes from the page\'s own server');
  console.log(`first sound: copy at ${(firstsound.copy * 1000).toFixed(1)} ms, original at ${firstsound.original.toFixed(3)} s (lead-in ${leadin} s)`);

  // Each change of a section's playing state and playhead, as it happens.
  await tab.evaluate(() => {
    window.heard = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        const s = change.target;
        window.heard.push({ file: s.dataset.file, name: change.attributeName, old: change.oldValue, now: s.getAttribute(change.attributeName) });
      }
    }).observe(document.querySelector('#songs'), { subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ['data-playing', 'data-playhead'] });
  });
  const section = (i) => `section.song >> nth=${i}`;
  const playing = (i) => tab.$eval(section(i), (s) => s.dataset.playing ?? null);
  // data-playing follows the player: set on a section exactly while the
  // player sounds, checked on every frame from here on.
  await tab.evaluate(async () => {
    const player = await import('./player.js');
    window.disagreements = [];
    const look = () => {
      const shown = [...document.querySelectorAll('section.song')].filter((s) => s.dataset.playing).length;
      if ((shown > 0) !== player.sounding() || shown > 1)
        window.disagreements.push({ shown, sounding: player.sounding() });
      requestAnimationFrame(look);
    };
    look();
  });
  const sounding = () => tab.evaluate(async () => (await import('./player.js')).sounding());
  // Once the player sounds, the section shows which song; a stale play
  // arriving late must not clear it, so the playhead is let run a little.
  const heard = async (i, which, what) => {
    await tab.waitForFunction((n) => document.querySelectorAll('section.song')[n].dataset.playing, i, { timeout: 60000, polling: 20 });
    await moved(i, 0.2);
    same(await playing(i), which, `${what}: data-playing`);
    same(await sounding(), true, `${what}: the player sounds`);
  };
  const moved = (i, past) => tab.waitForFunction(([n, p]) =>
    Number(document.querySelectorAll('section.song')[n].dataset.playhead) > p, [i, past], { timeout: 60000, polling: 50 });
  for (const which of ['original', 'copy']) {
    await tab.click(`${section(0)} >> button.play[data-which="${which}"]`);
    await heard(0, which, `play ${which}`);
    await tab.click(`${section(0)} >> button.stop`);
    same(await playing(0), null, `stop ${which}: data-playing cleared`);
    same(await tab.$eval(section(0), (s) => s.dataset.playhead ?? null), null, `stop ${which}: data-playhead cleared`);
  }
  // The ending: from 5 s before the last note stops to the song's end,
  // through its silent ending.
  await tab.evaluate(() => { window.heard = []; });
  await tab.click(`${section(0)} >> button.ending[data-which="original"]`);
  await tab.waitForFunction(() => document.querySelectorAll('section.song')[0].dataset.playing, null, { timeout: 60000, polling: 20 });
  await tab.waitForFunction(() => !document.querySelectorAll('section.song')[0].dataset.playing, null, { timeout: 60000, polling: 50 });
  // Each value the playhead took: the one a change replaced, and the last.
  const changes = (await tab.evaluate(() => window.heard)).filter((h) => h.name === 'data-playhead');
  const heads = [...changes.slice(1).map((h) => h.old), changes[changes.length - 1].now].filter((v) => v !== null);
  same(heads[0], (demojson.last_note.seconds - 5).toFixed(3), 'the ending: the playhead starts 5 s before the last note stops');
  same(heads[heads.length - 1], songend.toFixed(3), 'the ending: the playhead runs to the song\'s end');
  check(heads.length > 10, 'the playhead moves on every frame', `${heads.length} positions`);
  // The end views of a song with a lead-in: each from 5 s before its note
  // (or the start) to 5 s after it (or the end), the copy's first from 0.
  const ends = await tab.$$eval(`section.song:first-of-type canvas.ends`, (all) => all.map((c) => ({
    which: c.dataset.which, end: c.dataset.end, from: Number(c.dataset.from), to: Number(c.dataset.to), note: Number(c.dataset.note) })));
  same(ends.map((e) => `${e.which}/${e.end}`).join(' '), 'original/first original/last copy/first copy/last', 'the end views: both ends of the song and of its copy');
  check(ends.every((e) => e.from <= e.note && e.note <= e.to), 'the end views: each from before its note to after it', JSON.stringify(ends));
  const [ofirst, olast, cfirst] = ends;
  check(cfirst.from === 0 && ofirst.from === Math.max(0, leadin - 5) && ofirst.note === leadin && ofirst.to === leadin + 5,
    'the end views: the copy\'s first from 0, the original\'s over its pause\'s last 5 s', JSON.stringify(ends));
  check(olast.note === demojson.last_note.seconds && olast.to === Math.min(songend, olast.note + 5),
    'the end views: the original\'s last around the end of its last note', JSON.stringify(olast));
  // A click on a roll plays from the moment under it.
  const roll = await tab.$(`${section(0)} >> figure.original canvas.roll`);
  const box = await roll.boundingBox();
  await roll.click({ position: { x: box.width * 0.75, y: box.height / 2 } });
  await tab.waitForFunction(() => document.querySelectorAll('section.song')[0].dataset.playing === 'original', null, { timeout: 60000, polling: 20 });
  const sought = Number(await tab.$eval(section(0), (s) => s.dataset.playhead));
  check(Math.abs(sought - 0.75 * songend) < 0.25, 'a click on the roll plays from there', `${sought} s, asked ${0.75 * songend} s`);
  // The A/B switch: the copy from the same musical moment, and back.
  await tab.click(`${section(0)} >> button.play[data-which="original"]`);
  await moved(0, leadin + 1);
  for (const [to, shift] of [['copy', -leadin], ['original', leadin]]) {
    await tab.evaluate(() => { window.heard = []; });
    const at = await tab.$eval(section(0), (s) => {
      const now = Number(s.dataset.playhead);
      s.querySelector('button.ab').click();
      return now;
    });
    await tab.waitForFunction((w) => document.querySelectorAll('section.song')[0].dataset.playing === w, to, { timeout: 60000, polling: 20 });
    // The first playhead after the one the switch cleared.
    const heads = (await tab.evaluate(() => window.heard)).filter((h) => h.name === 'data-playhead');
    const first = heads.slice(heads.findIndex((h) => h.now === null) + 1).find((h) => h.now !== null);
    check(first && Math.abs(Number(first.now) - (at + shift)) < 0.05, `the A/B switch to the ${to} keeps the musical moment`,
      `at ${at} s, then ${first && first.now} s`);
  }
  await tab.click(`${section(0)} >> button.stop`);
  // One song at a time, and Space plays the song that holds the focus.
  await tab.click(`${section(0)} >> button.play[data-which="copy"]`);
  await tab.click(`${section(1)} >> button.play[data-which="original"]`);
  await heard(1, 'original', 'the second song\'s play');
  same(await playing(0), null, 'one song plays at a time');
  await tab.click(`${section(1)} >> button.stop`);
  for (const [where, what, how] of [[`${section(1)} >> pre.report`, 'its report', 'click'], [`${section(1)} >> summary`, 'its line', 'focus']]) {
    await tab[how](where);
    await tab.keyboard.press(' ');
    await heard(1, 'copy', `Space with the focus on ${what} plays the copy`);
    await tab.keyboard.press(' ');
    same(await playing(1), null, `Space again on ${what} stops it`);
    same(await sounding(), false, `Space again on ${what} silences the player`);
  }
  // Play, stop and play pressed back to back: the last press wins, and the
  // page shows the player as it is.
  for (let round = 0; round < 20; ++round) {
    const how = round % 2 ? 'Space' : 'click';
    const press = how === 'click'
      ? (button) => tab.click(`${section(1)} >> button.${button}[data-which="copy"]`)
      : () => tab.keyboard.press(' ');
    if (how === 'click') {
      await press('play');
      await tab.click(`${section(1)} >> button.stop`);
      await press('play');
    } else {
      await tab.focus(`${section(1)} >> summary`);
      await press();
      await press();
      await press();
    }
    await heard(1, 'copy', `play, stop, play by ${how} (round ${round + 1})`);
    if (how === 'click')
      await tab.click(`${section(1)} >> button.stop`);
    else
      await tab.keyboard.press(' ');
    same(await playing(1), null, `play, stop, play by ${how} (round ${round + 1}), then stop: data-playing cleared`);
    same(await sounding(), false, `play, stop, play by ${how} (round ${round + 1}), then stop: the player is silent`);
  }
  const disagreed = await tab.evaluate(() => window.disagreements);
  same(JSON.stringify(disagreed.slice(0, 5)), '[]', 'on every frame, a section shows data-playing exactly while the player sounds');
  check(await tab.$eval(section(1), (s) => s.querySelector('details').open), 'Space on a song\'s line does not fold it');
  const unnamed = await tab.$$eval('section.song button', (all) => all.filter((b) => !b.getAttribute('aria-label')).length);
  same(unnamed, 0, 'every player button is named for a screen reader');
  const names = await tab.$$eval(`section.song:first-of-type .listen button`, (all) => all.map((b) => b.getAttribute('aria-label')));
  check(names.every((n) => n.includes('pauses.mid')), 'a player button\'s name says which song', names.join(' | '));

  // -------------------------------------------------------------------------
  // The options

  for (const mode of ['start', 'end']) {
    await tab.selectOption('#mode', mode);
    await settled(songs.length);
    await compare(mode, [], `${mode} only`);
  }

  const margin = await tab.$eval('#margin', (m) => !m.disabled);
  same(margin, nativemargin, 'the margin is offered exactly when the tool has it');
  const grid = await tab.$eval('#grid', (g) => !g.disabled);
  same(grid, nativegrid, 'the bar grid is offered exactly when the tool has it');
  if (margin || grid) {
    const extra = [];
    if (margin) {
      await tab.fill('#margin', '250');
      await tab.dispatchEvent('#margin', 'change');
      extra.push('-margin', '250');
    }
    if (grid) {
      await tab.check('#grid');
      extra.push('-grid');
    }
    for (const mode of ['end', 'start', 'both']) {
      await tab.selectOption('#mode', mode);
      await settled(songs.length);
      await compare(mode, extra, `${mode} ${extra.join(' ')}`);
    }
  } else {
    console.log('note: this hushcut has neither -margin nor -grid; their checks did not run');
  }
  if (!nativejson)
    console.log('note: this hushcut has no -json; the seconds were not checked');

  await tab.selectOption('#mode', 'both');
  if (margin) {
    await tab.fill('#margin', '0');
    await tab.dispatchEvent('#margin', 'change');
  }
  if (grid)
    await tab.uncheck('#grid');
  await settled(songs.length);
  // A margin the package would refuse is marked at its field and runs
  // nothing: the results and the zip made before it stay.
  await tab.waitForSelector('#all[data-state="ready"]');
  const kept = () => tab.evaluate(() => ({
    zip: document.querySelector('#all').href,
    states: [...document.querySelectorAll('section.song')].map((s) => s.dataset.state).join(' '),
  }));
  const earlier = await kept();
  check(/both ends, no margin/.test(await tab.textContent('#all')), 'the zip\'s button says the options it was made with',
    await tab.textContent('#all'));
  for (const bad of ['-5', '2.5', '3600001']) {
    await tab.fill('#margin', bad);
    await tab.dispatchEvent('#margin', 'change');
    await tab.waitForTimeout(300);
    same(await tab.getAttribute('#margin', 'aria-invalid'), 'true', `a margin of ${bad}: the field is marked`);
    check((await tab.textContent('#margin-error')).includes(bad), `a margin of ${bad}: its reason beside the field`,
      await tab.textContent('#margin-error'));
    same(JSON.stringify(await kept()), JSON.stringify(earlier), `a margin of ${bad}: nothing runs again, the zip stays offered`);
  }
  await tab.fill('#margin', '0');
  await tab.dispatchEvent('#margin', 'change');
  same(await tab.getAttribute('#margin', 'aria-invalid'), null, 'a margin of 0 again: the mark goes');
  const shot = path.join(out, 'screenshot.png');
  await tab.screenshot({ path: shot, fullPage: true });
  console.log(`screenshot: ${shot}`);
  // The same at 200 % zoom: half the width at twice the pixel ratio.
  const zoomed = await newcontext({ viewport: { width: 600, height: 900 }, deviceScaleFactor: 2 });
  const narrow = watch(await zoomed.newPage());
  await open(narrow);
  await narrow.setInputFiles('#files', [path.join(source, 'demo', 'pauses.mid')]);
  await narrow.waitForSelector('section.song[data-state="done"]');
  const overflow = await narrow.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  same(overflow, 0, 'at 200 % zoom nothing runs off the side of the page');
  await narrow.screenshot({ path: path.join(out, 'screenshot-200.png'), fullPage: true });
  await zoomed.close();

  // -------------------------------------------------------------------------
  // Bar lines where bars are not a whole number of ticks (a division of 25:
  // a bar of 7/8 lasts 87.5 ticks, one of 5/16 31.25), against -grid.
  //
  // The roll's data-bars holds the ticks of its bar lines, each the start of
  // a bar: for a first note at any tick t, the last of them at or before t
  // is where hushcut -grid cuts the start (the bar line at or before t, bar k
  // of a meter at origin + floor(k * its exact length)). So for every bar k,
  // a song whose first note lies on bar k's line and one whose first note
  // lies on its last tick both keep their window from bar k's line.

  const barend = 1600;
  // The notes from first (on bar k's line or last tick) to the end's bar.
  const barnotes = (first) => [[first, [0x90, 60, 64]], [Math.max(first + 1, 1500), [0x80, 60, 0]]];
  const barsongs = [
    { name: 'seven-eighths.mid', division: 25, meters: [[[0, meter(7, 8)], [0, tempo(600000)], [700, tempo(400000)]]] },
    { name: 'five-sixteenths.mid', division: 25, meters: [[[0, meter(5, 16)]]] },
    // A change of meter inside a bar, in a track of its own, starts a bar
    // where it stands.
    { name: 'meter-change.mid', division: 25, meters: [[[0, meter(7, 8)]], [[300, meter(5, 16)], [300, tempo(750000)]]] },
    // A time-code division (-29: 30000/1001 frames a second, 2 ticks a
    // frame) has no bars: -grid does not cut it.
    { name: 'time-code.mid', division: 0xe302, meters: [[[0, meter(4, 4)], [0, tempo(400000)]]] },
  ];
  for (const song of barsongs)
    song.bytes = smf(song.division, [...song.meters, barnotes(100)], barend);
  await open();
  await tab.setInputFiles('#files', barsongs.map((s) => ({ name: s.name, mimeType: 'audio/midi', buffer: s.bytes })));
  await settled(barsongs.length);
  await tab.waitForFunction(() => [...document.querySelectorAll('section.song figure.original canvas')]
    .every((canvas) => canvas.hasAttribute('data-bars')), null, { timeout: 60000, polling: 100 });
  const drawn = await tab.$$eval('section.song figure.original canvas', (all) => all.map((canvas) => canvas.dataset.bars));
  // Where the page's playhead puts the song's end, by the roll's tempo map
  // or frame rate, at the second the tool gives for it.
  const playheads = await tab.evaluate(async (names) => {
    const app = await import('./app.js');
    const roll = await import('./roll.js');
    return names.map((name) => {
      const song = app.songof(name);
      return roll.tickat(song.roll, song.json.end.seconds);
    });
  }, barsongs.map((s) => s.name));
  for (const [i, song] of barsongs.entries()) {
    const json = JSON.parse(native(song, ['-json']).stdout.split('\n')[0]);
    check(Math.abs(playheads[i] - json.end.tick) < 1e-3, `${song.name}: the playhead reaches the end's tick at the end's second`,
      `  page: tick ${playheads[i]} at ${json.end.seconds} s, native: tick ${json.end.tick}`);
    const bars = drawn[i] === '' ? [] : drawn[i].split(' ').map(Number);
    if (song.division & 0x8000) {
      same(drawn[i], '', `${song.name}: no bar lines`);
      same(JSON.parse(native(song, ['-grid', '-json']).stdout.split('\n')[0]).window, null, `${song.name}: -grid cuts no bars`);
      continue;
    }
    const lengths = new Set(bars.slice(1).map((tick, k) => tick - bars[k]));
    check(bars.length > 12 && bars[0] === 0 && bars[bars.length - 1] < barend && lengths.size > 1,
      `${song.name}: over a dozen bar lines from tick 0, bars of more than one length`, drawn[i]);
    const cuts = [];
    for (const [k, line] of bars.entries()) {
      for (const first of [line, (bars[k + 1] ?? barend) - 1]) {
        const variant = { name: song.name, bytes: smf(song.division, [...song.meters, barnotes(first)], barend) };
        const cut = JSON.parse(native(variant, ['-grid', '-json']).stdout.split('\n')[0]);
        cuts.push(cut.window ? cut.window.start.tick : null);
      }
    }
    same(JSON.stringify(bars.flatMap((line) => [line, line])), JSON.stringify(cuts),
      `${song.name}: every bar line of the roll is where -grid cuts a first note on it or on its bar's last tick`);
  }

  // -------------------------------------------------------------------------
  // A folder through the directory picker

  await open();
  await tab.setInputFiles('#folder', path.join(folderdir, folder));
  await settled(foldersongs.length);
  const folderrun = batch(folderdir, foldersongs, ['-both']);
  same(await tab.$eval('#summary', (line) => line.textContent), folderrun.summary, 'a folder: the summary line is the command line\'s batch\'s');
  const inside = await sections();
  same(JSON.stringify(inside.map((s) => s.file)), JSON.stringify(foldersongs.map((n) => n.slice(folder.length + 1))),
    'a folder: each song\'s data-file is its path below the folder');
  same(inside.filter((s) => s.open).length, 0, 'a folder of more than 20 songs: every section starts folded');
  const skipped = await tab.$$eval('#skipped li', (all) => all.map((li) => li.textContent));
  same(JSON.stringify(skipped), JSON.stringify(folderfiles.filter((n) => !songlike(n))), 'a folder: the other files are listed as skipped');
  const foldercopies = {};
  for (const [i, name] of foldersongs.entries()) {
    const song = { name: name.slice(folder.length + 1), bytes: fs.readFileSync(path.join(folderdir, name)) };
    const report = native(song, []);
    const trim = native(song, ['-both'], 'copy.mid');
    same(inside[i].report, report.stdout, `a folder: ${song.name}: report`);
    const status = trim.status !== 0 ? 'Failed.' : trim.stdout.includes('is already trimmed.') ? 'Already trimmed.' : 'Trimmed.';
    check(inside[i].line.startsWith(`${song.name} ${status}`), `a folder: ${song.name}: its line says ${status}`, inside[i].line);
    if (trim.status === 0)
      foldercopies[name] = fs.readFileSync(path.join(folderrun.into, name));
  }
  await tab.waitForSelector('#all[data-state="ready"]');
  zipmatches(unzipSync(new Uint8Array(await offered('#all'))), foldercopies, 'a folder');
  // The failed songs: each its verdict and reason, on its line and listed.
  const reasons = { 'a/b/damaged.mid': 'damaged: the song ends too early', 'a/text.mid': 'not a MIDI file', 'empty.mid': 'not a MIDI file' };
  const failedones = inside.filter((s) => reasons[s.file]);
  same(failedones.length, 3, 'a folder: the damaged song, the text file and the empty file are there');
  for (const s of failedones) {
    const reason = reasons[s.file];
    same(s.line, `${s.file} Failed. ${reason[0].toUpperCase()}${reason.slice(1)}.`, `a folder: ${s.file}: its verdict and reason`);
  }
  const verdicts = await tab.$$eval('section.song', (all) => all.map((s) => s.dataset.verdict));
  same(JSON.stringify(verdicts), JSON.stringify(inside.map((s) => (reasons[s.file] || s.file === 'a/b/damaged.mid' ? 'failed'
    : s.line.startsWith(`${s.file} Already trimmed.`) ? 'already' : 'trimmed'))), 'a folder: each song\'s data-verdict');
  same(JSON.stringify(await tab.$$eval('#failed li', (all) => all.map((li) => li.textContent))),
    JSON.stringify(failedones.map((s) => `${s.file}: ${reasons[s.file]}`)), 'a folder: the failed songs listed with their reasons');
  check((await tab.textContent('#zip-note')).includes(failedones.map((s) => s.file).join(', ')),
    'a folder: the zip says which songs it leaves out', await tab.textContent('#zip-note'));
  check((await tab.textContent('#all')).includes(`${Object.keys(foldercopies).length} copies`),
    'a folder: the zip\'s button says how many copies it holds', await tab.textContent('#all'));
  await tab.selectOption('#filter', 'failed');
  same(JSON.stringify(await tab.$$eval('section.song', (all) => all.filter((s) => s.checkVisibility()).map((s) => s.dataset.file))),
    JSON.stringify(failedones.map((s) => s.file)), 'a folder: the filter shows the failed songs only');
  await tab.selectOption('#filter', 'all');
  // The report: the -json -out objects of a native run in the folder with
  // the songs' relative names, object for object but the copy's path.
  same(await tab.getAttribute('#report', 'download'), 'hushcut-report.jsonl', 'the report\'s file name');
  const pagelines = (await offered('#report')).toString().split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const reportinto = fs.mkdtempSync(path.join(work, 'report-'));
  const relative = foldersongs.map((n) => n.slice(folder.length + 1)).map((n) => (n.startsWith('-') ? `./${n}` : n));
  const nativelines = spawnSync(hushcut, ['-json', '-both', '-out', reportinto, ...relative], { cwd: path.join(folderdir, folder) })
    .stdout.toString().split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const byfile = new Map(nativelines.map((o) => [o.file, o]));
  const unlike = pagelines.filter(({ output, ...o }) => {
    const { output: path_, ...n } = byfile.get(o.file) || {};
    return !isDeepStrictEqual(o, n);
  });
  check(pagelines.length === foldersongs.length && nativelines.length === foldersongs.length && unlike.length === 0,
    'a folder: the report is the native -json -out run\'s, object for object but the output',
    `${pagelines.length} page objects, ${nativelines.length} native; unlike: ${JSON.stringify(unlike.slice(0, 2))}`);
  // Cleared, the same folder chosen again keeps its own name in the zip.
  await tab.click('#clear');
  same(await tab.$$eval('section.song', (all) => all.length), 0, 'Clear empties the list');
  await tab.setInputFiles('#folder', path.join(folderdir, folder));
  await settled(foldersongs.length);
  await tab.waitForSelector('#all[data-state="ready"]');
  zipmatches(unzipSync(new Uint8Array(await offered('#all'))), foldercopies, 'a folder chosen again after Clear');
  // A folded section opens on a click and draws its roll then.
  await tab.click('section.song >> nth=0 >> summary');
  await tab.waitForFunction(() => document.querySelector('section.song figure.original canvas').dataset.keptEnd, null, { timeout: 60000 });
  check(await inked(0) > 100, 'a folded section draws its roll when opened');

  // The drop road's folder walk, over entries as the browser gives them: a
  // folder reads in batches (of 100 in Chromium) until an empty one.
  const walked = await tab.evaluate(async () => {
    const { walk, sort } = await import('./folder.js');
    const file = (fullPath) => ({ isFile: true, isDirectory: false, fullPath,
      file: (ok) => ok(new File(['x'], fullPath.slice(fullPath.lastIndexOf('/') + 1))) });
    const dir = (fullPath, children) => ({ isFile: false, isDirectory: true, fullPath,
      createReader: () => {
        let at = 0;
        return { readEntries: (ok) => { ok(children.slice(at, at + 100)); at += 100; } };
      } });
    const many = Array.from({ length: 130 }, (_, i) => file(`/songs/many/s${String(i).padStart(3, '0')}.mid`));
    const tree = dir('/songs', [file('/songs/b.MIDI'), file('/songs/read.txt'),
      dir('/songs/many', many), dir('/songs/a', [dir('/songs/a/deep', [file('/songs/a/deep/x.kar')])])]);
    const found = [];
    await walk(tree, found);
    await walk(file('/alone.txt'), found);
    const { songs: taken, skipped: left } = sort(found);
    return { taken: taken.map((s) => `${s.root}|${s.below}|${s.file.name}`), left };
  });
  const many = Array.from({ length: 130 }, (_, i) => `songs|many/s${String(i).padStart(3, '0')}.mid|s${String(i).padStart(3, '0')}.mid`);
  same(JSON.stringify(walked.taken), JSON.stringify(['songs|a/deep/x.kar|x.kar', 'songs|b.MIDI|b.MIDI', ...many, 'null|alone.txt|alone.txt']),
    'the drop road walks a folder to every depth, past a batch of 100');
  same(JSON.stringify(walked.left), JSON.stringify(['songs/read.txt']), 'the drop road skips a folder\'s other files, not a file dropped alone');

  // -------------------------------------------------------------------------
  // 300 songs of the batch benchmark's kind, against the command line

  const manydir = path.join(work, 'many');
  fs.mkdirSync(path.join(manydir, 'many'), { recursive: true });
  spawnSync(makesongs, [path.join(manydir, 'many'), '300', '30k']);
  const manysongs = listed(manydir, 'many');
  // The goal is measured, not asserted: the page's time from the choice to
  // the zip against the native -out batch over the same songs, each the
  // median of three runs.
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const manyruns = [0, 1, 2].map(() => batch(manydir, manysongs, ['-both']));
  const manyrun = manyruns[0];
  const pagetimes = [];
  for (let round = 0; round < 3; ++round) {
    await open();
    // From the choice to the zip's link, the page's thread watched from the
    // first frame after the choice (the task of the choice itself is mostly
    // Playwright's, setting the 300 files on the picker).
    await tab.evaluate(() => {
      window.stall = 0;
      window.longest = 0;
      document.querySelector('#folder').addEventListener('change', () => {
        window.chosenat = performance.now();
        requestAnimationFrame(() => {
          let last = performance.now();
          const tick = () => {
            const now = performance.now();
            window.stall = Math.max(window.stall, now - last);
            last = now;
            requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
          new PerformanceObserver((list) => {
            for (const entry of list.getEntries())
              window.longest = Math.max(window.longest, entry.duration);
          }).observe({ type: 'longtask' });
        });
      }, { capture: true });
      new MutationObserver(() => {
        if (document.querySelector('#all').dataset.state === 'ready' && !window.zippedat)
          window.zippedat = performance.now();
      }).observe(document.querySelector('#all'), { attributes: true });
      // The summary line's last word comes once every section shows its song.
      new MutationObserver(() => {
        if (document.querySelector('#summary').dataset.state === 'done' && !window.summedat)
          window.summedat = performance.now();
      }).observe(document.querySelector('#summary'), { attributes: true });
    });
    await tab.setInputFiles('#folder', path.join(manydir, 'many'));
    // The page marks the moment itself; a selector's wait would query its
    // 300 sections on every change, on the thread it measures.
    await tab.waitForFunction(() => window.zippedat, null, { timeout: 300000, polling: 50 });
    await settled(manysongs.length);
    pagetimes.push(await tab.evaluate(() => ({
      zip: (window.zippedat - window.chosenat) / 1000,
      all: (window.summedat - window.chosenat) / 1000,
      stall: window.stall,
      longest: window.longest,
    })));
    if (round === 0) {
      same(await tab.$eval('#summary', (line) => line.textContent), manyrun.summary, '300 songs: the summary line is the command line\'s batch\'s');
      const manycopies = Object.fromEntries(manysongs.map((name) => [name, fs.readFileSync(path.join(manyrun.into, name))]));
      zipmatches(unzipSync(new Uint8Array(await offered('#all'))), manycopies, '300 songs');
    }
  }
  const timing = {
    zip: median(pagetimes.map((t) => t.zip)),
    all: median(pagetimes.map((t) => t.all)),
    stall: Math.max(...pagetimes.map((t) => t.stall)),
    longest: Math.max(...pagetimes.map((t) => t.longest)),
  };
  const nativeseconds = median(manyruns.map((run) => run.seconds));
  const manybytes = manysongs.reduce((sum, name) => sum + fs.statSync(path.join(manydir, name)).size, 0);
  console.log(`300 songs (${(manybytes / 1e6).toFixed(1)} MB) as a folder: the zip offered after ${timing.zip.toFixed(2)} s ` +
    `(median of ${pagetimes.map((t) => t.zip.toFixed(2)).join(', ')}; ` +
    `${await tab.evaluate(async () => (await import('./app.js')).workercount)} workers), every section done after ` +
    `${timing.all.toFixed(2)} s; the command line's -out batch ` +
    `${nativeseconds.toFixed(3)} s (median of ${manyruns.map((run) => run.seconds.toFixed(3)).join(', ')}); ` +
    `the page takes ${(timing.zip / nativeseconds).toFixed(1)} x the batch's time (the goal: at most 8 x); ` +
    `longest pause of the page's main thread ${Math.round(timing.stall)} ms between frames, ` +
    `longest task ${timing.longest ? `${Math.round(timing.longest)} ms` : 'under 50 ms'}`);

  // A 20 MB song, with the page's main thread watched for stalls.
  const big = { name: 'big.mid', bytes: songfile('big.mid', '20M', '1'), download: 'big-trimmed.mid' };
  await open();
  await tab.evaluate(() => {
    window.stall = 0;
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      window.stall = Math.max(window.stall, now - last);
      last = now;
      window.watch = requestAnimationFrame(tick);
    };
    window.watch = requestAnimationFrame(tick);
  });
  const before = Date.now();
  // Given by path: a buffer would be decoded by script on the page's thread.
  await tab.setInputFiles('#files', [path.join(work, big.name)]);
  await tab.waitForSelector('section.song a.download', { timeout: 300000 });
  const copied = (Date.now() - before) / 1000;
  await settled(1);
  const seconds = (Date.now() - before) / 1000;
  const stall = await tab.evaluate(() => window.stall);
  const [shown] = await sections();
  const report = native(big, []);
  const trim = native(big, ['-both'], big.download);
  same(shown.report, report.stdout, '20 MB song: report');
  const bytes = await offered('section.song a.download');
  check(Buffer.compare(bytes, trim.output) === 0, '20 MB song: copy byte for byte');
  console.log(`20 MB song (${big.bytes.length} bytes): reported and trimmed, its copy offered, in ${copied.toFixed(2)} s; ` +
    `all done${nativejson ? ' (the times in seconds too)' : ''} in ${seconds.toFixed(2)} s; ` +
    `longest pause of the page's main thread ${Math.round(stall)} ms`);

  // -------------------------------------------------------------------------
  // Without a network, once loaded: service workers allowed, the server then
  // answers nothing and the browser is offline.

  const offline = await browser.newContext({ serviceWorkers: 'allow' });
  await offline.route('**/*', (route) => (local(route.request().url()) ? route.continue() : (elsewhere.push(route.request().url()), route.abort())));
  const away = watch(await offline.newPage());
  await open(away);
  await away.waitForSelector('#offline:not([hidden])');
  const playdemo = async () => {
    await away.setInputFiles('#files', [path.join(source, 'demo', 'pauses.mid')]);
    await away.waitForSelector('section.song[data-state="done"]');
    await away.click('section.song >> button.play[data-which="copy"]');
    await away.waitForFunction(() => Number(document.querySelector('section.song').dataset.playhead) > 0.2, null, { timeout: 60000, polling: 50 });
    await away.click('section.song >> button.stop');
  };
  // Loaded once, then offline: the song plays at once, its sound measured
  // through the synthesizer's audio graph.
  down = true;
  await offline.setOffline(true);
  await playdemo();
  const loudest = await away.evaluate(async () => {
    const app = await import('./app.js');
    const player = await import('./player.js');
    const { bytes } = await app.playable(app.songof('pauses.mid'), 'copy');
    const rendered = await player.render(bytes, 1);
    let peak = 0;
    for (let c = 0; c < rendered.numberOfChannels; ++c)
      peak = Math.max(peak, ...rendered.getChannelData(c).map(Math.abs));
    return peak;
  });
  check(loudest > 1e-3, 'offline in a fresh profile loaded once: a song plays with sound', `peak ${loudest}`);
  await away.reload();
  await away.waitForSelector('#files', { state: 'attached' });
  await playdemo();
  same(await away.$eval('section.song', (s) => s.querySelector('pre.report').textContent), native(songs[0], []).stdout,
    'offline: the page still reports a song');
  const reached = asked.filter((a) => a.down && a.pathname !== '/sw.js').map((a) => a.pathname);
  same(reached.join(' '), '', 'offline: every file, the SoundFont too, comes from the service worker');
  down = false;
  await offline.close();
} finally {
  await browser.close();
}

// ---------------------------------------------------------------------------
// The page's memory for a folder of about 200 MB, in a browser of its own:
// the peak resident size of each of its processes.

// The browser is the process whose command line holds the marker given.
function processes(marker) {
  const children = new Map();
  let root = null;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) || []), Number(pid)]);
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(marker) && !/--type=/.test(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8')))
        root = Number(pid);
    } catch {
      // gone meanwhile
    }
  }
  if (root === null)
    return [];
  const all = [];
  const visit = (pid) => {
    all.push(pid);
    for (const child of children.get(pid) || [])
      visit(child);
  };
  visit(root);
  return all.map((pid) => {
    try {
      const kind = (/--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8')) || [null, 'browser'])[1];
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const kib = (field) => Number((new RegExp(`${field}:\\s+(\\d+)`).exec(status) || [0, 0])[1]) * 1024;
      return { pid, kind, peak: kib('VmHWM'), now: kib('VmRSS') };
    } catch {
      return { pid, kind: 'gone', peak: 0, now: 0 };
    }
  });
}

{
  const bigdir = path.join(work, 'big');
  fs.mkdirSync(path.join(bigdir, 'big'), { recursive: true });
  spawnSync(makesongs, [path.join(bigdir, 'big'), '200', '1000k']);
  const bigsongs = listed(bigdir, 'big');
  const total = bigsongs.reduce((sum, name) => sum + fs.statSync(path.join(bigdir, name)).size, 0);
  const marker = `--hushcut-page-test=${process.pid}`;
  // Measured at once rather than at the next garbage collection.
  const measured = await launch([marker, '--enable-blink-features=ForceEagerMeasureMemory']);
  isolated = true;
  try {
    const roomy = await measured.newContext({ serviceWorkers: 'block' });
    await roomy.route('**/*', (route) => (local(route.request().url()) ? route.continue() : (elsewhere.push(route.request().url()), route.abort())));
    const heavy = watch(await roomy.newPage());
    await open(heavy);
    const resident = (kind) => processes(marker).filter((p) => p.kind === kind).reduce((sum, p) => sum + p.now, 0);
    const idle = resident('renderer');
    const before = Date.now();
    // The JavaScript and DOM memory of the page and its workers, halfway
    // and at the end.
    const live = () => heavy.evaluate(async () => (crossOriginIsolated ? (await performance.measureUserAgentSpecificMemory()).bytes : NaN));
    await heavy.setInputFiles('#folder', path.join(bigdir, 'big'));
    await heavy.waitForFunction((half) => Number((/^Working: (\d+)/.exec(document.querySelector('#summary').textContent) || [0, 0])[1]) >= half,
      bigsongs.length / 2, { timeout: 300000, polling: 100 });
    const halfway = await live();
    await heavy.waitForSelector('#all[data-state="ready"]', { timeout: 300000 });
    const seconds = (Date.now() - before) / 1000;
    const atend = await live();
    same(await heavy.$eval('#summary', (line) => line.textContent), `${bigsongs.length} songs: ${bigsongs.length} trimmed, 0 already trimmed, 0 failed`,
      'a 200 MB folder: every song trimmed');
    // What a song that failed there said, for finding why.
    for (const told of await heavy.$$eval('section.song', (all) => all.filter((s) => /Failed/.test(s.querySelector('summary').textContent))
      .map((s) => `${s.querySelector('summary').textContent}\n${[...s.querySelectorAll('pre')].map((p) => p.textContent).join('\n')}`)))
      console.log(`failed in the 200 MB folder: ${told}`);
    const peaks = {};
    for (const { kind, peak } of processes(marker))
      peaks[kind] = (peaks[kind] || 0) + peak;
    const mib = (b) => `${Math.round(b / 1048576)} MiB`;
    console.log(`a folder of ${bigsongs.length} songs, ${mib(total)}: the zip offered after ${seconds.toFixed(1)} s; ` +
      `the page's JavaScript and DOM memory, its workers' included, ${mib(halfway)} halfway and ${mib(atend)} at the end; ` +
      `the page's renderer resident at ${mib(idle)} before it, peak resident sizes: ` +
      `${Object.entries(peaks).map(([kind, peak]) => `${kind} ${mib(peak)}`).join(', ')}`);
  } finally {
    await measured.close();
    server.close();
  }
}

check(elsewhere.length === 0, 'no request leaves the test\'s own server', elsewhere.join('\n'));
check(problems.length === 0, 'nothing on the console and no errors in the page or its workers', problems.join('\n'));
console.log(`browser test took ${((Date.now() - started) / 1000).toFixed(1)} s`);
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
