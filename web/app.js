// The page: takes songs from the file picker or a drop, runs the command
// line's report and trim on each in the worker with the same arguments a
// terminal user would type, and shows what they print, the piano rolls and
// the downloads.
import { zip } from './vendor/fflate.js';
import { parsenotes, drawroll, describeroll } from './roll.js';

const $ = (selector, root = document) => root.querySelector(selector);

// ---------------------------------------------------------------------------
// Running a command in the worker

const worker = new Worker('worker.js', { type: 'module' });
const running = new Map();
let nextid = 1;

worker.onmessage = (event) => {
  const message = event.data;
  const job = running.get(message.id);
  if (!job)
    return;
  if (message.done) {
    running.delete(message.id);
    job.resolve(message);
  } else if (job.progress) {
    job.progress(message.percent);
  }
};

// A worker that cannot start (a module that failed to load) or that died
// fails every run, so that each song says so instead of waiting.
let broken = null;

worker.onerror = (event) => {
  broken = `the page could not run its worker: ${event.message || 'unknown error'}\n`;
  for (const [id, job] of running) {
    running.delete(id);
    job.resolve({ status: 127, stdout: '', stderr: broken, output: null });
  }
};

function exec(program, args, input, output = null, progress = null) {
  return new Promise((resolve) => {
    if (broken) {
      resolve({ status: 127, stdout: '', stderr: broken, output: null });
      return;
    }
    const id = nextid++;
    running.set(id, { resolve, progress });
    worker.postMessage({ id, program, args, input, output });
  });
}

// The percentages that the tool overwrites on a terminal go to the progress
// bar; what is left is its messages.
function messagesof(stderr) {
  return stderr.replace(/\d{1,3} *%\r/g, '');
}

// ---------------------------------------------------------------------------
// What this build of the tool understands

const supports = { json: false, margin: false, grid: false };

async function probe() {
  const empty = { name: 'probe.mid', bytes: new Uint8Array(0) };
  const tries = {
    json: ['-json', 'probe.mid'],
    margin: ['-margin', '0', 'probe.mid'],
    grid: ['-grid', 'probe.mid'],
  };
  for (const [what, args] of Object.entries(tries)) {
    const run = await exec('hushcut', args, empty);
    supports[what] = run.status !== 127 && !/^invalid option/m.test(run.stderr);
  }
  $('#margin').disabled = !supports.margin;
  $('#grid').disabled = !supports.grid;
  const missing = [];
  if (!supports.margin)
    missing.push('a margin');
  if (!supports.grid)
    missing.push('a bar grid');
  const notes = [];
  if (missing.length)
    notes.push(`This build of hushcut cannot keep ${missing.join(' or cut on ')} yet, so ${missing.length > 1 ? 'those options are' : 'that option is'} switched off.`);
  if (!supports.json)
    notes.push('Nor can it tell times in seconds yet: the reports are in ticks.');
  $('#options-note').textContent = notes.join(' ');
  $('#options-note').hidden = notes.length === 0;
}

const ready = probe();

// ---------------------------------------------------------------------------
// Options

function options() {
  const mode = $('#mode').value;
  const extra = [];
  const margin = $('#margin').value.trim();
  if (supports.margin && margin !== '' && margin !== '0')
    extra.push('-margin', margin);
  if (supports.grid && $('#grid').checked)
    extra.push('-grid');
  return { mode, extra };
}

// The options a copy was made with, to tell whether it still stands.
function optionskey() {
  const { mode, extra } = options();
  return [mode, ...extra].join(' ');
}

// ---------------------------------------------------------------------------
// Songs

const songs = [];
const downloadnames = new Set();

// Named after the dropped file, a second one of the same name numbered.
function downloadname(name) {
  const base = name.replace(/\.midi?$/i, '');
  let candidate = `${base}-trimmed.mid`;
  for (let n = 2; downloadnames.has(candidate); ++n)
    candidate = `${base}-trimmed-${n}.mid`;
  downloadnames.add(candidate);
  return candidate;
}

function element(tag, attributes = {}, text = null) {
  const made = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes))
    made.setAttribute(key, value);
  if (text !== null)
    made.textContent = text;
  return made;
}

let sectioncount = 0;

function addsong(name, bytes) {
  const id = `song-${++sectioncount}`;
  const section = element('section', { class: 'song', 'aria-labelledby': `${id}-name` });
  section.dataset.file = name;
  section.innerHTML = `
    <h2 id="${id}-name"></h2>
    <div class="progress-line">
      <progress max="100" value="0" aria-labelledby="${id}-state"></progress>
      <span id="${id}-state" class="state" role="status">Waiting…</span>
    </div>
    <div class="pictures">
      <figure class="original">
        <canvas class="roll" role="img"></canvas>
        <figcaption>The song: shaded parts would be cut.</figcaption>
      </figure>
      <figure class="copy" hidden>
        <canvas class="roll" role="img"></canvas>
        <figcaption>The trimmed copy, on the same scale.</figcaption>
      </figure>
    </div>
    <p class="nopicture note" hidden>No picture: hushcut found no tracks in this file.</p>
    <div class="texts">
      <div>
        <h3>Report</h3>
        <pre class="report"></pre>
      </div>
      <div class="seconds" hidden>
        <h3>In seconds</h3>
        <table class="times">
          <thead><tr><th scope="col">time</th><th scope="col">tick</th><th scope="col">seconds</th></tr></thead>
          <tbody></tbody>
        </table>
      </div>
      <div>
        <h3>Messages</h3>
        <pre class="messages"></pre>
      </div>
    </div>
    <h3>Trimmed copy</h3>
    <pre class="trim-output"></pre>
    <p class="get"></p>`;
  $('h2', section).textContent = name;
  $('#songs').append(section);
  const song = {
    name,
    bytes,
    // A name that starts like an option is given as a path, as on a terminal.
    argument: name.startsWith('-') ? `./${name}` : name,
    output: downloadname(name),
    section,
    generation: 0,
    report: null,
    json: null,
    roll: null,
    copyroll: null,
    copy: null,
    url: null,
  };
  songs.push(song);
  return song;
}

function state(song, text, percent = null) {
  $('.state', song.section).textContent = text;
  const bar = $('progress', song.section);
  bar.hidden = percent === null;
  if (percent !== null)
    bar.value = percent;
}

// The numbers of the text report, as the command line prints them.
function parsereport(text) {
  const value = (label) => {
    const found = new RegExp(`^${label}: (-?\\d+)$`, 'm').exec(text);
    return found ? Number(found[1]) : null;
  };
  const pauses = [...text.matchAll(/^pause (-?\d+)-(-?\d+) could be trimmed\.$/gm)]
    .map((found) => [Number(found[1]), Number(found[2])]);
  return {
    pauses,
    firstevent: value('first event'),
    lastevent: value('last event'),
    firstnote: value('first note'),
    lastnote: value('last note'),
    end: value('end'),
  };
}

// The part of the song that a trim of both ends keeps, in the input's
// ticks: the JSON report's window where the tool gives one, else what the
// text report's pause lines leave between them.
function bothends(song) {
  const report = song.report;
  const window = song.json && song.json.window;
  if (window && window.start && window.end && typeof window.start.tick === 'number' && typeof window.end.tick === 'number')
    return { start: window.start.tick, end: window.end.tick };
  let start = 0;
  let end = report.end;
  const pauses = report.pauses;
  if (pauses.length === 2) {
    start = pauses[0][1];
    end = pauses[1][0];
  } else if (pauses.length === 1) {
    const [from, to] = pauses[0];
    // One pause from 0 to the end: before a first note at the very end, or
    // after a song without notes.
    const atstart = from === 0 && (to !== report.end || report.firstnote > 0);
    if (atstart)
      start = to;
    else
      end = from;
  }
  return { start, end };
}

// The part of the song that the trim with the options as they are keeps.
// With -start alone the end is the last event (moved to a bar line by the
// grid), which the copy's length tells exactly once it is there.
function keptwindow(song) {
  const mode = $('#mode').value;
  const report = song.report;
  if (!report || report.end === null || report.end < 0)
    return null;
  const both = bothends(song);
  const start = mode === 'end' ? 0 : both.start;
  let end = both.end;
  if (mode === 'start') {
    end = song.copyroll && song.copykey === optionskey() ? start + song.copyroll.end : report.lastevent;
  }
  return { start, end: Math.max(start, end) };
}

function draw(song) {
  if (!song.roll)
    return;
  // The copy's figure first: showing it narrows the original's.
  const figure = $('figure.copy', song.section);
  const current = song.copyroll && song.copykey === optionskey();
  figure.hidden = !current;
  const window = keptwindow(song);
  const scale = song.scale;
  const original = $('figure.original canvas', song.section);
  drawroll(original, song.roll, scale, window);
  original.dataset.keptStart = window ? window.start : '';
  original.dataset.keptEnd = window ? window.end : '';
  original.setAttribute('aria-label', `Piano roll of ${song.name}. ${describeroll(song.roll, window)}`);
  if (current) {
    const copy = $('canvas', figure);
    drawroll(copy, song.copyroll, scale, null);
    copy.setAttribute('aria-label', `Piano roll of the trimmed copy ${song.output}. ${describeroll(song.copyroll, null)}`);
  }
}

function secondstable(song) {
  const wrap = $('.seconds', song.section);
  const body = $('tbody', wrap);
  body.textContent = '';
  const json = song.json;
  wrap.hidden = !json;
  if (!json)
    return;
  const rows = [
    ['first event', json.first_event],
    ['last event', json.last_event],
    ['first note', json.first_note],
    ['last note', json.last_note],
    ['end', json.end],
  ];
  for (const pause of json.pauses || []) {
    rows.push(['pause from', pause.start]);
    rows.push(['pause to', pause.end]);
  }
  if (json.window) {
    rows.push(['kept from', json.window.start]);
    rows.push(['kept to', json.window.end]);
  }
  for (const [label, time] of rows) {
    const tr = element('tr');
    tr.append(element('th', { scope: 'row' }, label));
    tr.append(element('td', {}, time && time.tick !== null && time.tick !== undefined ? String(time.tick) : '–'));
    tr.append(element('td', {}, time && typeof time.seconds === 'number' ? String(time.seconds) : '–'));
    body.append(tr);
  }
}

const modeswitch = { both: '-both', start: '-start', end: '-end' };

// Columns of the piano roll's grid: finer than a wide screen's pixels.
const columns = 2048;

// Reports, lists and trims one song with the options as they are now. A
// newer refresh of the same song makes this one stop at its next step.
async function refresh(song) {
  await ready;
  const generation = ++song.generation;
  const current = () => generation === song.generation;
  const { mode, extra } = options();
  const key = optionskey();
  const input = { name: song.name, bytes: song.bytes };
  const phase = (text) => (percent) => state(song, `${text}: ${percent} %`, percent);

  state(song, 'Reading the song…', 0);
  const report = await exec('hushcut', [...extra, song.argument], input, null, phase('Reading the song'));
  if (!current())
    return;
  $('pre.report', song.section).textContent = report.stdout;
  song.report = parsereport(report.stdout);
  let messages = messagesof(report.stderr);
  $('pre.messages', song.section).textContent = messages;
  // Times of other options no longer hold; the report's pause lines do.
  song.json = null;
  secondstable(song);

  // The piano roll's grid spans the song; the copy's, on the same scale, is
  // shorter by what was cut.
  const end = song.report.end ?? -1;
  song.scale = Math.max(1, end);
  $('.pictures', song.section).hidden = end < 0;
  $('.nopicture', song.section).hidden = end >= 0;
  $('.nopicture', song.section).textContent = report.status === 0
    ? 'No picture: hushcut found no tracks in this file.'
    : 'No picture: hushcut could not report on this file (see the messages).';
  if (!song.roll && end >= 0) {
    const listed = await exec('notes', [song.argument, String(song.scale), String(columns)], input, null,
      phase('Listing the notes'));
    if (!current())
      return;
    song.roll = parsenotes(listed.stdout, song.scale, columns);
  }
  draw(song);

  state(song, 'Trimming…', 0);
  const trim = await exec('hushcut', [modeswitch[mode], ...extra, song.argument, song.output],
    input, song.output, phase('Trimming'));
  if (!current())
    return;
  messages += messagesof(trim.stderr);
  $('pre.messages', song.section).textContent = messages;
  $('pre.trim-output', song.section).textContent = trim.stdout;
  if (song.url)
    URL.revokeObjectURL(song.url);
  song.url = null;
  song.copy = null;
  song.copyroll = null;
  const get = $('p.get', song.section);
  get.textContent = '';
  if (trim.status === 0 && trim.output) {
    song.copy = trim.output;
    song.url = URL.createObjectURL(new Blob([song.copy], { type: 'audio/midi' }));
    const link = element('a', { class: 'download', href: song.url, download: song.output },
      `Download ${song.output}`);
    get.append(link, ` (${song.copy.byteLength} bytes)`);
    const listed = await exec('notes', [song.output, String(song.scale), String(columns)],
      { name: song.output, bytes: song.copy }, null, phase('Listing the copy'));
    if (!current())
      return;
    song.copyroll = parsenotes(listed.stdout, song.scale, columns);
    song.copykey = key;
  } else {
    // A shortened or failed copy must not pass for a trimmed one.
    get.textContent = 'No trimmed copy: hushcut could not copy this song to its end (see the messages).';
  }
  draw(song);

  // The times in seconds come last: their pass over the tempo map costs
  // more than the rest, and the copy is ready meanwhile.
  if (supports.json) {
    const json = await exec('hushcut', ['-json', ...extra, song.argument], input, null, phase('Timing the song'));
    if (!current())
      return;
    try {
      song.json = JSON.parse(json.stdout.split('\n')[0]);
    } catch {
      song.json = null;
    }
  }
  secondstable(song);
  draw(song);
  state(song, trim.status === 0 ? 'Done.' : 'Done, with errors.');
  song.section.dataset.state = 'done';
  allsongs();
}

// ---------------------------------------------------------------------------
// All songs in one zip

let zipping = 0;
let zipurl = null;

function allsongs() {
  const wrap = $('#all-wrap');
  const link = $('#all');
  const ready = songs.filter((song) => song.copy);
  const token = ++zipping;
  if (zipurl) {
    URL.revokeObjectURL(zipurl);
    zipurl = null;
  }
  link.removeAttribute('href');
  link.dataset.state = 'busy';
  if (ready.length < 2 || songs.some((song) => song.section.dataset.state !== 'done')) {
    wrap.hidden = true;
    return;
  }
  const files = {};
  for (const song of ready)
    files[song.output] = song.copy.slice();
  // fflate compresses on its own workers, off the page's thread.
  zip(files, { level: 6 }, (error, data) => {
    if (token !== zipping)
      return;
    if (error) {
      $('#page-status').textContent = `The zip could not be made: ${error.message}`;
      return;
    }
    zipurl = URL.createObjectURL(new Blob([data], { type: 'application/zip' }));
    link.href = zipurl;
    link.textContent = `Download all ${ready.length} trimmed songs (zip)`;
    link.dataset.state = 'ready';
    wrap.hidden = false;
  });
}

// ---------------------------------------------------------------------------
// Taking songs in

async function take(files) {
  const added = [];
  for (const file of files) {
    const song = addsong(file.name, new Uint8Array(await file.arrayBuffer()));
    added.push(song);
  }
  $('#page-status').textContent = `${songs.length} song${songs.length === 1 ? '' : 's'}.`;
  for (const song of added)
    song.section.dataset.state = 'busy';
  allsongs();
  await Promise.all(added.map((song) => refresh(song)));
}

$('#files').addEventListener('change', (event) => {
  take([...event.target.files]);
  event.target.value = '';
});

const drop = $('#drop');
for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  take([...event.dataTransfer.files]);
});
// A song dropped beside the zone must not make the browser open it instead.
for (const type of ['dragover', 'drop'])
  window.addEventListener(type, (event) => event.preventDefault());

function optionschanged() {
  for (const song of songs) {
    // The shading follows at once from what is known; the runs refine it.
    // A copy made with other options is no longer offered.
    draw(song);
    song.section.dataset.state = 'busy';
    song.copy = null;
    $('p.get', song.section).textContent = 'Trimming again with the new options…';
  }
  allsongs();
  for (const song of songs)
    refresh(song);
}

$('#mode').addEventListener('change', optionschanged);
$('#grid').addEventListener('change', optionschanged);
$('#margin').addEventListener('change', optionschanged);
$('#options').addEventListener('submit', (event) => event.preventDefault());

let resizing = null;
window.addEventListener('resize', () => {
  clearTimeout(resizing);
  resizing = setTimeout(() => songs.forEach(draw), 100);
});
