// The browser page in a real, headless Chromium: it must report and trim
// each song exactly as the native binary does, draw the piano roll, stay off
// the network, and cope with a damaged song, a text file and a 20 MB song.
//
// usage: node page_test.mjs SOURCE_DIR BUILD_DIR HUSHCUT MAKESONG
//        node page_test.mjs --missing SOURCE_DIR
// Exits 77 (skipped) when Chromium, the wasm toolchain or the npm packages
// are missing, unless CI is set: then that is a failure. With --missing it
// only prints what is missing, one line each, for the configure step.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const chromium = '/usr/bin/chromium';

// What the test needs and this machine lacks, each with its package.
function missing(source) {
  const lacks = [];
  if (!fs.existsSync(chromium))
    lacks.push(`no browser at ${chromium} (Debian package chromium)`);
  const clang = spawnSync('clang++-14', ['--version']);
  if (clang.status !== 0 || !fs.existsSync('/usr/lib/wasm32-wasi/libc.a') || !fs.existsSync('/usr/lib/wasm32-wasi/libc++.a'))
    lacks.push('no wasm32-wasi toolchain (clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32)');
  const modules = path.join(source, 'web', 'node_modules');
  if (!fs.existsSync(path.join(modules, 'playwright-core')) || !fs.existsSync(path.join(modules, '@bjorn3/browser_wasi_shim')))
    lacks.push('no npm packages in web/node_modules (run npm ci in web/)');
  return lacks;
}

if (process.argv[2] === '--missing') {
  for (const line of missing(path.resolve(process.argv[3])))
    console.log(line);
  process.exit(0);
}

const [source, build, hushcut, makesong] = process.argv.slice(2).map((p) => path.resolve(p));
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

// Runs the native binary in a folder holding only the song, as the page's
// worker does; a name that starts like an option is given as a path.
function native(song, args, output = null) {
  const argument = song.name.startsWith('-') ? `./${song.name}` : song.name;
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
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

const nativehas = (option) => !/^invalid option/m.test(native(songs[0], [option, ...(option === '-margin' ? ['0'] : [])]).stderr);

// ---------------------------------------------------------------------------
// A server of the page's folder on 127.0.0.1, and a browser kept off the rest

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.png': 'image/png' };
const server = http.createServer((request, response) => {
  const name = path.join(page, decodeURIComponent(new URL(request.url, 'http://x').pathname));
  const file = name.endsWith(path.sep) ? path.join(name, 'index.html') : name;
  if (!file.startsWith(page) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await launcher.launch({
  executablePath: chromium,
  // Names other than the test's own address resolve nowhere, whatever the page asks.
  args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-sandbox'],
});
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 900 } });
const elsewhere = [];
await context.route('**/*', (route) => {
  const url = route.request().url();
  if (url.startsWith(`${origin}/`) || url.startsWith('blob:') || url.startsWith('data:')) {
    route.continue();
  } else {
    elsewhere.push(url);
    route.abort();
  }
});
context.on('request', (request) => {
  const url = request.url();
  if (!url.startsWith(`${origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:'))
    elsewhere.push(url);
});

console.log(`browser: Chromium ${browser.version()}`);
const tab = await context.newPage();
const problems = [];
tab.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
tab.on('console', (message) => {
  if (message.type() === 'error')
    problems.push(`console: ${message.text()}`);
});

async function open() {
  await tab.goto(`${origin}/index.html`);
  await tab.waitForSelector('#files');
}

async function settled(count) {
  await tab.waitForFunction((n) => {
    const all = [...document.querySelectorAll('section.song')];
    return all.length === n && all.every((s) => s.dataset.state === 'done');
  }, count, { timeout: 300000 });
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

// The bytes a section's download link offers, read from its blob inside the
// page: a browser may hold back one of many downloads clicked in quick
// succession, so real clicks are kept for one song and for the zip.
async function offered(index) {
  const bytes = await tab.evaluate(async (i) => {
    const anchor = document.querySelectorAll('section.song')[i].querySelector('a.download');
    const blob = await (await fetch(anchor.href)).blob();
    // As base64: a 20 MB copy crosses to the test as one string.
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }, index);
  return Buffer.from(bytes, 'base64');
}

// A real click on a section's download link: what the user's road saves.
async function clicked(index) {
  const anchor = await (await tab.$$('section.song'))[index].$('a.download');
  const [file] = await Promise.all([tab.waitForEvent('download'), anchor.click()]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

const flags = { both: '-both', start: '-start', end: '-end' };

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
        const bytes = await offered(i);
        check(Buffer.compare(bytes, trim.output) === 0, `${what}: copy byte for byte`,
          `  page ${bytes.length} bytes, native ${trim.output.length} bytes`);
      }
    } else {
      same(s.download, null, `${what}: no download for a failed copy`);
    }
    if (nativejson) {
      // The table shows the JSON report's times as it gives them.
      const json = JSON.parse(native(song, ['-json', ...extra]).stdout.split('\n')[0]);
      const cell = (v) => (v === null || v === undefined ? '–' : String(v));
      const times = [['first event', json.first_event], ['last event', json.last_event], ['first note', json.first_note],
        ['last note', json.last_note], ['end', json.end]];
      for (const pause of json.pauses || [])
        times.push(['pause from', pause.start], ['pause to', pause.end]);
      if (json.window)
        times.push(['kept from', json.window.start], ['kept to', json.window.end]);
      const expected = times.map(([label, t]) => [label, cell(t && t.tick), cell(t && t.seconds)]);
      same(JSON.stringify(s.seconds), JSON.stringify(expected), `${what}: times in seconds`);
    }
  }
  return copies;
}

const nativejson = nativehas('-json');
const nativemargin = nativehas('-margin');
const nativegrid = nativehas('-grid');

// ---------------------------------------------------------------------------
// The run

const started = Date.now();
try {
  await open();
  await tab.setInputFiles('#files', songs.map((s) => ({ name: s.name, mimeType: 'audio/midi', buffer: Buffer.from(s.bytes) })));
  await settled(songs.length);
  const copies = await compare('both', [], 'both ends');
  check(await inked(0) > 100, 'the demo song\'s piano roll is drawn');
  check(await inked(1) > 100, 'the busy song\'s piano roll is drawn');
  check(await inked(2) > 100, 'the damaged song\'s piano roll shows the notes before the damage');
  const saved = await clicked(0);
  same(saved.name, songs[0].download, 'a clicked download is saved under its name');
  check(Buffer.compare(saved.bytes, copies[songs[0].download]) === 0, 'a clicked download saves the copy byte for byte');
  await tab.waitForSelector('#all[data-state="ready"]');
  const [zipped] = await Promise.all([tab.waitForEvent('download'), tab.click('#all')]);
  const entries = unzipSync(new Uint8Array(fs.readFileSync(await zipped.path())));
  same(Object.keys(entries).sort().join(' '), Object.keys(copies).sort().join(' '), 'the zip holds every copy by its name');
  for (const [name, bytes] of Object.entries(entries))
    check(copies[name] && Buffer.compare(Buffer.from(bytes), copies[name]) === 0, `the zip's ${name} byte for byte`);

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
  const shot = path.join(out, 'screenshot.png');
  await tab.screenshot({ path: shot, fullPage: true });
  console.log(`screenshot: ${shot}`);
  // The same at 200 % zoom: half the width at twice the pixel ratio.
  const zoomed = await browser.newContext({ viewport: { width: 600, height: 900 }, deviceScaleFactor: 2 });
  await zoomed.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(`${origin}/`) || url.startsWith('blob:')) {
      route.continue();
    } else {
      elsewhere.push(url);
      route.abort();
    }
  });
  const narrow = await zoomed.newPage();
  await narrow.goto(`${origin}/index.html`);
  await narrow.setInputFiles('#files', [path.join(source, 'demo', 'pauses.mid')]);
  await narrow.waitForSelector('section.song[data-state="done"]');
  const overflow = await narrow.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  same(overflow, 0, 'at 200 % zoom nothing runs off the side of the page');
  await narrow.screenshot({ path: path.join(out, 'screenshot-200.png'), fullPage: true });
  await zoomed.close();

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
  const bytes = await offered(0);
  check(Buffer.compare(bytes, trim.output) === 0, '20 MB song: copy byte for byte');
  console.log(`20 MB song (${big.bytes.length} bytes): reported and trimmed, its copy offered, in ${copied.toFixed(2)} s; ` +
    `all done${nativejson ? ' (the times in seconds too)' : ''} in ${seconds.toFixed(2)} s; ` +
    `longest pause of the page's main thread ${Math.round(stall)} ms`);
} finally {
  await browser.close();
  server.close();
}

check(elsewhere.length === 0, 'no request leaves the test\'s own server', elsewhere.join('\n'));
check(problems.length === 0, 'no errors in the page', problems.join('\n'));
console.log(`browser test took ${((Date.now() - started) / 1000).toFixed(1)} s`);
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
