// The page: takes songs from the file pickers or a drop (also whole folders),
// reports and trims each with the hushcut package (js/) in a few workers at
// once, with the options a terminal user would type, and shows what the
// command line would print, the piano rolls, the downloads and a player for
// the original and the copy. Every number the page goes by (ticks, seconds,
// pauses, the part kept, a song's status) comes from the calls' JSON
// objects, not from the text it shows. The songs stay the browser's File
// objects, each read when its turn comes and its bytes handed over to a
// worker, and the copies its Blobs: the page's own memory holds neither
// for longer than that.
import { rollof, drawroll, drawends, describeroll, tickat, secondsat } from './roll.js';
import { sort, walk } from './folder.js';
import { timetext } from './timetext.js';
import * as player from './player.js';
import { limits } from './vendor/hushcut/index.js';

const $ = (selector, root = document) => root.querySelector(selector);

// ---------------------------------------------------------------------------
// Running the package's calls in one of the workers

// A few at once, leaving a processor to the page itself.
export const workercount = Math.max(1, Math.min((navigator.hardwareConcurrency || 2) - 1, 8));
// Each worker is given its next songs before it is done with the one before
// (it queues them), so that it need not wait for the page's thread between
// songs: idle holds a worker once for each song it can take.
const depth = 4;
const idle = [];
const queue = [];
const running = new Map();
let nextid = 1;

// A worker that cannot start (a module that failed to load) or that died
// fails every call, so that each song says so instead of waiting.
let broken = null;

function failed(job) {
  for (const resolve of job.resolves)
    resolve({ broken });
  job.resolves.fill(() => {});
}

// The jobs given out at once go to each worker in one message.
function dispatch() {
  const given = new Map();
  while (idle.length && queue.length) {
    const worker = idle.pop();
    const job = queue.shift();
    running.set(job.id, job);
    if (!given.has(worker))
      given.set(worker, { jobs: [], moved: [] });
    const batch = given.get(worker);
    batch.jobs.push(job.message);
    if (job.message.input.bytes)
      batch.moved.push(job.message.input.bytes);
  }
  for (const [worker, { jobs, moved }] of given)
    worker.postMessage({ jobs }, moved);
}

// Calls made in one task go out together, after it.
let dispatching = false;

function dispatchsoon() {
  if (dispatching)
    return;
  dispatching = true;
  queueMicrotask(() => {
    dispatching = false;
    dispatch();
  });
}

const workers = [];
// Built off the page's thread; each worker hands it its copies on a port
// of its own.
const zipper = new Worker('zipper.js', { type: 'module' });

for (let i = 0; i < workercount; ++i) {
  const worker = new Worker('worker.js', { type: 'module' });
  const channel = new MessageChannel();
  zipper.postMessage({ port: channel.port1 }, [channel.port1]);
  worker.postMessage({ zipper: channel.port2 }, [channel.port2]);
  worker.onmessage = (event) => {
    for (const answer of event.data.answers) {
      const job = running.get(answer.id);
      if (!job)
        continue;
      if (answer.last) {
        running.delete(answer.id);
        idle.push(worker);
        dispatchsoon();
      }
      for (const { index, result } of answer.results)
        job.resolves[index](result);
    }
  };
  worker.onerror = (event) => {
    broken = `the page could not run its worker: ${event.message || 'unknown error'}\n`;
    for (const [id, job] of running) {
      running.delete(id);
      failed(job);
    }
    for (const job of queue.splice(0))
      failed(job);
  };
  workers.push(worker);
}
for (let taken = 0; taken < depth; ++taken)
  idle.push(...workers);

// Calls one after the other on one song in one worker, which reads the song
// once: a promise for each call's result (worker.js), {broken} where it
// failed, and the job's id, under which a deflate's copy is stashed in the
// zipper. calls: [{call, options}]; input: {blob}, or {bytes} (an
// ArrayBuffer, handed over to the worker).
function execall(calls, input) {
  const job = { id: nextid++, resolves: [] };
  const results = calls.map(() => new Promise((resolve) => job.resolves.push(resolve)));
  results.id = job.id;
  if (broken) {
    failed(job);
    return results;
  }
  job.message = { id: job.id, calls, input };
  queue.push(job);
  dispatchsoon();
  return results;
}

function exec(call, options, input) {
  return execall([{ call, options }], input)[0];
}

// ---------------------------------------------------------------------------
// Options

// The margin field's value: {margin} in whole milliseconds (null for none:
// an empty field or 0, as the command line without -margin), or {reason}
// where the package would refuse it, so that it never reaches a run.
function marginof() {
  const field = $('#margin');
  const [low, high] = limits.margin_ms;
  const range = `whole milliseconds from ${low} to ${high}`;
  if (field.validity.badInput)
    return { reason: `not a number: the margin is ${range}` };
  const text = field.value.trim();
  if (text === '')
    return { margin: null };
  const value = Number(text);
  if (!Number.isInteger(value) || value < low || value > high)
    return { reason: `${text} is not ${range}` };
  return { margin: value === 0 ? null : value };
}

// The fields' options, or null where the margin is refused.
function fieldoptions() {
  const margin = marginof();
  if (margin.reason)
    return null;
  return { mode: $('#mode').value, cut: { margin_ms: margin.margin, grid: $('#grid').checked } };
}

// The options the songs are run with: the fields' as last accepted.
let accepted = fieldoptions() || { mode: 'both', cut: { margin_ms: null, grid: false } };

function options() {
  return accepted;
}

// The options a copy was made with, to tell whether it still stands.
function optionskey() {
  const { mode, cut } = options();
  return JSON.stringify([mode, cut]);
}

const modewords = { both: 'both ends', start: 'the start only', end: 'the end only' };

// The options in words, for the buttons of what was made with them.
function optionswords({ mode, cut }) {
  const words = [modewords[mode], cut.margin_ms === null ? 'no margin' : `a margin of ${cut.margin_ms} ms`];
  if (cut.grid)
    words.push('whole bars');
  return words.join(', ');
}

// ---------------------------------------------------------------------------
// Songs

const songs = [];
const downloadnames = new Set();
const zipnames = new Set();

// Named after the song's file, a second one of the same name numbered.
function downloadname(path) {
  const base = path.slice(path.lastIndexOf('/') + 1).replace(/\.midi?$/i, '');
  let candidate = `${base}-trimmed.mid`;
  for (let n = 2; downloadnames.has(candidate); ++n)
    candidate = `${base}-trimmed-${n}.mid`;
  downloadnames.add(candidate);
  return candidate;
}

// A folder dropped again goes into the zip under a numbered name.
function rootname(root) {
  let candidate = root;
  for (let n = 2; zipnames.has(candidate); ++n)
    candidate = `${root}-${n}`;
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

// Songs beyond this many start folded to their one line.
const unfolded = 20;
let sectioncount = 0;

const sectionhtml = (id) => `
  <details>
    <summary>
      <h2 id="${id}-name" class="name"></h2>
      <span class="line">
        <span id="${id}-state" class="state" role="status">Waiting…</span>
        <span class="reason"></span>
        <span class="pauses"></span>
      </span>
    </summary>
    <div class="listen" role="group" aria-labelledby="${id}-listen">
      <span id="${id}-listen" class="label">Listen:</span>
      <button type="button" class="play" data-which="original">Play the song</button>
      <button type="button" class="ending" data-which="original">Its ending</button>
      <button type="button" class="play" data-which="copy" disabled>Play the copy</button>
      <button type="button" class="ending" data-which="copy" disabled>Its ending</button>
      <button type="button" class="ab" disabled>Switch song ⇄ copy</button>
      <button type="button" class="stop" disabled>Stop</button>
      <span class="playtime" aria-hidden="true"></span>
      <span class="player-note note" role="status"></span>
    </div>
    <div class="pictures">
      <figure class="original">
        <div class="rollbox"><canvas class="roll" role="img"></canvas><div class="playhead" hidden></div></div>
        <figcaption>The song: shaded parts would be cut. A click plays from there.</figcaption>
      </figure>
      <figure class="copy" hidden>
        <div class="rollbox"><canvas class="roll" role="img"></canvas><div class="playhead" hidden></div></div>
        <figcaption>The trimmed copy, on the same scale.</figcaption>
      </figure>
    </div>
    <div class="endviews" data-which="original">
      <canvas class="ends" data-which="original" data-end="first" role="img"></canvas>
      <canvas class="ends" data-which="original" data-end="last" role="img"></canvas>
    </div>
    <div class="endviews" data-which="copy" hidden>
      <canvas class="ends" data-which="copy" data-end="first" role="img"></canvas>
      <canvas class="ends" data-which="copy" data-end="last" role="img"></canvas>
    </div>
    <p class="endnote note" hidden>Each end, the song's above its copy's, from 5 s before its first note and
    around the end of its last, second for second: the red line is the note.</p>
    <p class="nopicture note" hidden>No picture: hushcut found no tracks in this file.</p>
    <div class="texts">
      <div>
        <h3>Report</h3>
        <pre class="report"></pre>
      </div>
      <div class="seconds" hidden>
        <h3>In seconds</h3>
        <table class="times">
          <thead><tr><th scope="col">time</th><th scope="col">tick</th><th scope="col">minutes:seconds</th></tr></thead>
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
    <p class="get"></p>
  </details>`;

// The section's markup parsed once, each section a clone of it with its own
// ids: parsing it for each of hundreds of songs would hold the page still.
let sectionmade = null;

function sectionof(id) {
  if (!sectionmade) {
    sectionmade = element('section', { class: 'song', 'aria-labelledby': 'ID-name', tabindex: '-1' });
    sectionmade.innerHTML = sectionhtml('ID');
  }
  const section = sectionmade.cloneNode(true);
  for (const named of [section, ...section.querySelectorAll('[id], [aria-labelledby]')]) {
    for (const attribute of ['id', 'aria-labelledby']) {
      const value = named.getAttribute(attribute);
      if (value)
        named.setAttribute(attribute, value.replace('ID-', `${id}-`));
    }
  }
  return section;
}

// name: the song's path below its folder, or its file's name; root: the
// folder's name in the zip, or null for a song given on its own.
function addsong(file, name, root, folded) {
  const id = `song-${++sectioncount}`;
  const section = sectionof(id);
  section.dataset.file = name;
  $('h2', section).textContent = name;
  $('details', section).open = !folded;
  section.classList.toggle('folded', folded);
  for (const button of section.querySelectorAll('.listen button')) {
    const which = button.dataset.which === 'copy' ? 'the trimmed copy of' : '';
    const what = button.classList.contains('stop') ? 'Stop playing'
      : button.classList.contains('ab') ? 'Switch between the song and its trimmed copy, at the same moment, of'
        : button.classList.contains('ending') ? `Play from 5 seconds before the last note stops to the end of ${which || ''}`
          : `Play ${which || ''}`;
    button.setAttribute('aria-label', `${what} ${name}`.replace(/\s+/g, ' '));
  }
  const output = downloadname(name);
  const song = {
    name,
    file,
    // A name that starts like an option is given as a path, as on a terminal.
    argument: name.startsWith('-') ? `./${name}` : name,
    output,
    zipname: root === null ? output : `${root}/${name}`,
    section,
    open: !folded,
    generation: 0,
    outcome: null,
    // The JSON reports: the one of both ends, and the copy's (-out), whose
    // window is the part kept, for the options of keptkey.
    json: null,
    kept: null,
    keptkey: null,
    roll: null,
    copyroll: null,
    copy: null,
    copytiming: null,
    // What the zip takes of the song once its trim is done: {copy} (the
    // copy's Blob, null for a song left out) and {stash}, the key of the
    // copy and its DEFLATE data that a worker stashed in the zipper, or
    // null; null until then.
    zipcopy: null,
    url: null,
    // The bytes of the song counted against the budget while it runs.
    held: 0,
  };
  songs.push(song);
  return song;
}

// An element of a song's section, looked up once: the elements stay, only
// their contents change.
function within(song, selector) {
  song.elements ??= new Map();
  let found = song.elements.get(selector);
  if (!found) {
    found = $(selector, song.section);
    song.elements.set(selector, found);
  }
  return found;
}

function state(song, text) {
  within(song, '.state').textContent = text;
}

// The song's end tick by the JSON report, -1 without tracks (or a report).
function songend(song) {
  const end = song.json && song.json.end;
  return end && typeof end.tick === 'number' ? end.tick : -1;
}

// The part of the song that the trim with the options as they are keeps, in
// the input's ticks, by the copy's JSON report; null until it is there.
function keptwindow(song) {
  const window = song.keptkey === optionskey() && song.kept;
  if (!window || !window.start || !window.end || typeof window.start.tick !== 'number' || typeof window.end.tick !== 'number')
    return null;
  return { start: window.start.tick, end: window.end.tick };
}

// Once a frame at most, however often the song changes in it.
function draw(song) {
  if (song.drawing || !song.open)
    return;
  song.drawing = true;
  requestAnimationFrame(() => {
    song.drawing = false;
    paint(song);
  });
}

function paint(song) {
  if (!song.roll || !song.open)
    return;
  // The copy's figure first: showing it narrows the original's.
  const figure = within(song, 'figure.copy');
  const current = song.copyroll && song.copykey === optionskey();
  figure.hidden = !current;
  within(song, '.endviews[data-which="copy"]').hidden = !current;
  within(song, '.endnote').hidden = false;
  const window = keptwindow(song);
  const scale = song.scale;
  const original = within(song, 'figure.original canvas');
  drawroll(original, song.roll, scale, window);
  original.dataset.keptStart = window ? window.start : '';
  original.dataset.keptEnd = window ? window.end : '';
  original.setAttribute('aria-label', `Piano roll of ${song.name}. ${describeroll(song.roll, window)}`);
  if (current) {
    const copy = $('canvas', figure);
    drawroll(copy, song.copyroll, scale, null);
    copy.setAttribute('aria-label', `Piano roll of the trimmed copy ${song.output}. ${describeroll(song.copyroll, null)}`);
  }
  endviews(song, 'original', song.roll);
  if (current)
    endviews(song, 'copy', song.copyroll);
}

// A song's times in seconds for its end views: the first note, the end of
// the last and the song's end; the copy's by the original's, less what its
// window cut before the first note.
function timesof(song, which) {
  const json = song.json;
  const seconds = (time) => (time && typeof time.seconds === 'number' ? time.seconds : null);
  const times = { first: seconds(json && json.first_note), last: seconds(json && json.last_note), end: seconds(json && json.end) };
  if (which === 'original' || times.end === null)
    return times;
  const window = keptwindow(song) && song.kept;
  if (!window)
    return null;
  const shift = window.start.seconds;
  const end = window.end.seconds - shift;
  const within = (t) => (t === null ? null : Math.min(end, Math.max(0, t - shift)));
  return { first: within(times.first), last: within(times.last), end };
}

// Each end of the song or its copy, 5 s either side of its first note and
// of the end of its last.
function endviews(song, which, roll) {
  const times = timesof(song, which);
  for (const end of ['first', 'last']) {
    const canvas = $(`canvas.ends[data-which="${which}"][data-end="${end}"]`, song.section);
    const note = times && times[end];
    canvas.hidden = note === null || note === undefined;
    if (canvas.hidden)
      continue;
    const view = { span: [note - 5, note + 5], from: Math.max(0, note - 5), to: Math.min(times.end, note + 5), note };
    canvas.dataset.from = view.from.toFixed(3);
    canvas.dataset.to = view.to.toFixed(3);
    canvas.dataset.note = note.toFixed(3);
    drawends(canvas, roll, view);
    canvas.setAttribute('aria-label', `${which === 'copy' ? 'The copy' : 'The song'} from ${timetext(view.from)} to ` +
      `${timetext(view.to)}, around its ${end === 'first' ? 'first note at' : 'last note\'s end at'} ${timetext(note)}.`);
  }
}

// A time of the JSON report as the page shows it: minutes and seconds, with
// the tick beside them where there is room.
function shown(time) {
  return time && typeof time.seconds === 'number' ? timetext(time.seconds) : '–';
}

// A row of the table, made once and cloned for every row of every song.
let rowmade = null;

function secondstable(song) {
  const wrap = within(song, '.seconds');
  const body = within(song, '.seconds tbody');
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
  if (!rowmade) {
    rowmade = element('tr');
    rowmade.append(element('th', { scope: 'row' }), element('td'), element('td'));
  }
  const made = document.createDocumentFragment();
  for (const [label, time] of rows) {
    const tr = rowmade.cloneNode(true);
    tr.children[0].textContent = label;
    tr.children[1].textContent = time && time.tick !== null && time.tick !== undefined ? String(time.tick) : '–';
    tr.children[2].textContent = shown(time);
    made.append(tr);
  }
  body.append(made);
}

// The folded line's times, by the JSON objects: the silence before the
// first note and after the last (the report's), what the trim cut of them
// and the song's length before and after (the copy's window).
function pausesline(song) {
  const json = song.json;
  const line = within(song, '.pauses');
  const seconds = (time) => (time && typeof time.seconds === 'number' ? time.seconds : null);
  const end = seconds(json && json.end);
  if (end === null || songend(song) < 0 || song.verdict === 'failed') {
    line.textContent = '';
    return;
  }
  const first = seconds(json.first_note);
  const last = seconds(json.last_note);
  const parts = [];
  if (first !== null && last !== null)
    parts.push(`Pause before the first note ${timetext(first)}, after the last ${timetext(Math.max(0, end - last))}`);
  else
    parts.push('No notes');
  const window = song.kept && song.keptkey === optionskey() ? song.kept : null;
  if (window && seconds(window.start) !== null && seconds(window.end) !== null) {
    const from = seconds(window.start);
    const to = seconds(window.end);
    parts.push(`cut ${timetext(from)} and ${timetext(Math.max(0, end - to))}`);
    parts.push(`length ${timetext(end)} → ${timetext(to - from)}`);
  } else {
    parts.push(`length ${timetext(end)}`);
  }
  line.textContent = parts.join('; ');
}

// The trim's ends for each mode, as -both, -start and -end take them.
const modeends = { both: { start: true, end: true }, start: { start: true, end: false }, end: { start: false, end: true } };

// Columns of the piano roll's grid: finer than a wide screen's pixels.
const columns = 2048;

// The piano rolls, listed when the section is open.
async function rolls(song, current) {
  if (!song.open)
    return;
  const end = songend(song);
  const listing = { scale: song.scale, columns };
  if (!song.roll && end >= 0) {
    state(song, 'Listing the notes…');
    const listed = await exec('timeline', listing, { blob: song.file });
    if (!current())
      return;
    song.roll = rollof(listed, song.scale, columns);
  }
  if (song.copy && song.copyrollof !== song.copy) {
    const copy = song.copy;
    state(song, 'Listing the copy…');
    const listed = await exec('timeline', listing, { blob: copy });
    if (!current())
      return;
    song.copyroll = rollof(listed, song.scale, columns);
    song.copyrollof = copy;
    song.copykey = song.copykeyof;
  }
  draw(song);
}

// The copy's download link. A folded section gets it when it is opened:
// each link's address costs the page's thread a round trip to the browser,
// too many for hundreds of songs at once.
function offer(song, always = false) {
  const get = within(song, 'p.get');
  if (!song.copy || song.url)
    return;
  if (!song.open && !always) {
    get.textContent = `A trimmed copy of ${song.copy.size} bytes: open the song for its own download, or take the zip.`;
    return;
  }
  song.url = URL.createObjectURL(song.copy);
  const link = element('a', { class: 'download', href: song.url, download: song.output },
    `Download ${song.output}`);
  get.textContent = '';
  get.append(link, ` (${song.copy.size} bytes)`);
}

// Songs in progress at once: enough to keep every worker busy, but not more
// bytes of songs than the budget (one song always), since each worker holds
// the song it works on, its copy and the copy deflated. A song's size is
// known once it is read: asking a File from a disk for it costs the page's
// thread a round trip to the browser, as does handing the File to a worker,
// while a read does not. Until then the largest song read so far stands for
// it; before the first is read, no more are read at once than there are
// workers.
const budget = 48 << 20;
let inflight = 0;
let inflightbytes = 0;
let unread = 0;
let largest = 0;
const waiting = [];

function admits() {
  if (inflight === 0)
    return true;
  if (inflight >= (depth + 1) * workercount || (largest === 0 && unread >= workercount))
    return false;
  return inflightbytes + (unread + 1) * largest <= budget;
}

function admit(song) {
  ++inflight;
  ++unread;
  song.held = 0;
}

// The song's size, once read, counts instead of the guess.
function weigh(song, size) {
  --unread;
  song.held = size;
  inflightbytes += size;
  largest = Math.max(largest, size);
}

// Admitted at once where it can be, so that its read starts before the
// page's thread goes on; else a promise for its turn.
function slot(song) {
  if (!waiting.length && admits()) {
    admit(song);
    return null;
  }
  return new Promise((resolve) => waiting.push({ song, resolve }));
}

function release(song, read) {
  --inflight;
  if (!read)
    --unread;
  inflightbytes -= song.held;
  song.held = 0;
  while (waiting.length && admits()) {
    const next = waiting.shift();
    admit(next.song);
    next.resolve();
  }
}

// Reports, trims and times one song with the options as they are now. A
// newer refresh of the same song makes this one stop at its next step. The
// song's bytes go to the worker transferred, not copied: the page's thread
// holds them only between the read and the handing over.
async function refresh(song) {
  const generation = ++song.generation;
  const current = () => generation === song.generation;
  letgo(song);
  const turn = slot(song);
  if (turn)
    await turn;
  let read = false;
  let released = false;
  // The song's turn ends once its worker is done with it: what the page
  // then shows of it waits for no other song.
  const free = () => {
    if (!released) {
      released = true;
      release(song, read);
    }
  };
  try {
    // A failed read is tried again by the worker, whose failure each call
    // then reports.
    const bytes = await song.file.arrayBuffer().catch(() => null);
    read = true;
    weigh(song, bytes ? bytes.byteLength : 0);
    if (current())
      await steps(song, current, bytes ? { bytes } : { blob: song.file }, free);
  } finally {
    free();
  }
}

// Work that can wait for the songs' runs: the page's thread reads songs,
// hands them to the workers and fills the zip first, and shows each song's
// results when nothing more urgent is left.
const later = globalThis.scheduler && typeof scheduler.postTask === 'function'
  ? () => scheduler.postTask(() => {}, { priority: 'background' })
  : () => new Promise((resolve) => setTimeout(resolve));

// A call's JSON object, or null where the call failed.
function jsonof(result) {
  const json = result && result.json;
  return json && typeof json === 'object' ? json : null;
}

// What the page shows of a call: its standard output and its messages, or
// why it failed.
const textof = (result) => (result.broken ? '' : result.text);
const messagesof = (result) => (result.broken ? `hushcut: ${result.broken}` : result.messages);

// A failed song's reason in words, from the run's kind of failure (the
// package's), the damage told apart by the error's text.
function reasonof(result, json) {
  const errors = (json && json.errors) || [];
  switch (result && result.failure) {
    case 'notmidi':
      return 'not a MIDI file';
    case 'damaged':
      return errors.some((e) => /end of file/i.test(e)) ? 'damaged: the song ends too early' : 'damaged: a chunk is broken';
    case 'unopened':
      return 'cannot be read';
    case 'nobars':
      return 'whole bars cannot be cut: its time is counted in frames';
    case 'copy':
      return 'the copy could not be made';
    case 'refused':
      return 'refused by hushcut';
    default:
      return result && result.broken ? `the page could not run hushcut: ${result.broken.trim()}` : 'hushcut failed on it';
  }
}

const verdictwords = { trimmed: 'Trimmed.', already: 'Already trimmed.', failed: 'Failed.' };

// The song's one verdict and its reason, on its line and in the list of
// failed songs.
function verdict(song) {
  const section = song.section;
  section.dataset.verdict = song.verdict;
  state(song, verdictwords[song.verdict]);
  $('.reason', section).textContent = song.verdict === 'failed' ? `${song.reason[0].toUpperCase()}${song.reason.slice(1)}.` : '';
}

// The failed songs with their reasons, in the page's order.
function failedlist() {
  const list = $('#failed');
  const failed = songs.filter((song) => song.section.dataset.state === 'done' && song.verdict === 'failed');
  const shown = failed.map((song) => `${song.name}: ${song.reason}`);
  if (shown.join('\n') === [...list.children].map((li) => li.textContent).join('\n'))
    return;
  list.replaceChildren(...shown.map((text) => element('li', {}, text)));
  $('#failed-wrap').hidden = shown.length === 0;
}

async function steps(song, current, input, free) {
  const { mode, cut } = options();
  const key = optionskey();
  // A name that starts like an option is given as a path, as on a terminal.
  const name = song.argument;
  // In one worker, which reads the song once: the report (its text and its
  // JSON object: the song's end for the piano roll, and the times), then the
  // trim, whose JSON object's window is the part kept.
  const calls = [
    { call: 'report', options: { name, ...cut } },
    { call: 'trim', options: { name, output: song.output, ...modeends[mode], ...cut } },
    // The copy deflated for the zip, by the worker that made it; a song
    // alone has no zip (should others follow, the zip deflates it itself).
    { call: 'deflate' },
  ];
  const forzip = songs.length > 1;
  if (!forzip)
    calls.pop();
  const results = execall(calls, input);
  const [reported, trimmed, deflated] = results;
  // The zip takes the copy as soon as it is made, before the song's section
  // shows it: a failed song's copy, or a shortened one, is left out.
  Promise.all([trimmed, deflated]).then(([trim, zipped]) => {
    free();
    const copied = jsonof(trim);
    // A copy stashed for a zip that this run no longer makes is let go.
    if (!current()) {
      if (zipped && zipped.stashed)
        forget(results.id);
      return;
    }
    letgo(song);
    const ok = Boolean(copied && copied.status === 0 && trim.copy);
    if (!ok && zipped && zipped.stashed)
      forget(results.id);
    song.zipcopy = { copy: ok ? trim.copy : null, stash: ok && zipped && zipped.stashed ? results.id : null };
    zipmore();
  });
  await stepsof(song, current, key, reported, trimmed);
}

async function stepsof(song, current, key, reported, trimmed) {
  state(song, 'Reading the song…');
  const report = await reported;
  await later();
  if (!current())
    return;
  within(song, 'pre.report').textContent = textof(report);
  let messages = messagesof(report);
  within(song, 'pre.messages').textContent = messages;
  song.json = jsonof(report);
  song.kept = null;
  song.keptkey = null;
  secondstable(song);
  pausesline(song);
  // The piano roll's grid spans the song; the copy's, on the same scale, is
  // shorter by what was cut.
  const end = songend(song);
  song.scale = Math.max(1, end);
  within(song, '.pictures').hidden = end < 0;
  within(song, '.nopicture').hidden = end >= 0;
  within(song, '.nopicture').textContent = song.json && song.json.status === 0
    ? 'No picture: hushcut found no tracks in this file.'
    : 'No picture: no notes could be read from this file.';
  // Times of a file that has no track to time are no times.
  if (end < 0)
    within(song, '.seconds').hidden = true;

  state(song, 'Trimming…');
  const trim = await trimmed;
  if (!current())
    return;
  messages += messagesof(trim);
  within(song, 'pre.messages').textContent = messages;
  within(song, 'pre.trim-output').textContent = textof(trim);
  if (song.url)
    URL.revokeObjectURL(song.url);
  song.url = null;
  song.copy = null;
  song.copytiming = null;
  song.copyroll = null;
  song.copyrollof = null;
  const copied = jsonof(trim);
  const get = within(song, 'p.get');
  get.textContent = '';
  // As the command line's batch counts it.
  song.outcome = !copied || copied.status !== 0 ? 'failed' : copied.already_trimmed ? 'already trimmed' : 'trimmed';
  song.verdict = song.outcome === 'already trimmed' ? 'already' : song.outcome;
  song.reason = song.verdict === 'failed' ? reasonof(trim.failure || trim.broken ? trim : report, copied || song.json) : '';
  song.copyjson = copied;
  if (song.verdict !== 'failed' && trim.copy) {
    song.copy = trim.copy;
    song.copykeyof = key;
    offer(song);
  } else {
    // A shortened or failed copy must not pass for a trimmed one.
    get.textContent = 'No trimmed copy of a song that failed.';
  }
  song.kept = copied && copied.window;
  song.keptkey = key;
  pausesline(song);

  // An open section's piano rolls, listed by the workers.
  await rolls(song, current);
  if (!current())
    return;
  draw(song);
  controls(song);
  verdict(song);
  song.section.dataset.state = 'done';
  allsongs();
}

// ---------------------------------------------------------------------------
// The summary line and all songs in one zip

// The zip grows while the songs are trimmed: a copy goes in once it and
// every song before it are done, so that the entries keep the page's order
// and little is left to do after the last song.
let zipping = 0;
let zip = null;
let zipurl = null;
zipper.onmessage = (event) => {
  const { id, zip: made, count, error } = event.data;
  if (!zip || id !== zip.id)
    return;
  if (error) {
    $('#zip-note').textContent = `The zip could not be made: ${error}`;
    return;
  }
  // One copy is offered by its own link.
  if (count < 2)
    return;
  const link = $('#all');
  // The zip it replaces may be downloading still: its address goes later.
  const old = zipurl;
  if (old)
    setTimeout(() => URL.revokeObjectURL(old), 60000);
  zipurl = URL.createObjectURL(made);
  link.href = zipurl;
  link.textContent = `Download the zip of ${count} copies (${optionswords(zip.options)})`;
  link.dataset.state = 'ready';
  $('#zip-note').textContent = zip.leftout.length
    ? `Left out, as they failed: ${zip.leftout.join(', ')}.` : '';
  $('#all-wrap').hidden = false;
};

// A song's copy stashed in the zipper, let go there.
function forget(id) {
  zipper.postMessage({ forget: [id] });
}

function letgo(song) {
  if (song.zipcopy && song.zipcopy.stash !== null)
    forget(song.zipcopy.stash);
  song.zipcopy = null;
}

// Starts the zip anew: the options changed, or songs came after it ended.
// The zip offered stays until the new one replaces it, unless nothing is
// left to zip.
function unzip(gone = false) {
  zip = null;
  const link = $('#all');
  link.dataset.state = 'busy';
  if (gone) {
    if (zipurl)
      URL.revokeObjectURL(zipurl);
    zipurl = null;
    link.removeAttribute('href');
    $('#all-wrap').hidden = true;
    $('#zip-note').textContent = '';
  }
}

function zipmore() {
  if (zip && zip.ended && zip.next < songs.length)
    unzip();
  if (!zip) {
    zip = { id: ++zipping, next: 0, ended: false, options: options(), leftout: [] };
    zipper.postMessage({ id: zip.id, begin: true });
  }
  for (; zip.next < songs.length && songs[zip.next].zipcopy; ++zip.next) {
    const song = songs[zip.next];
    const { copy, stash } = song.zipcopy;
    if (!copy)
      zip.leftout.push(song.name);
    if (copy) {
      zipper.postMessage({ id: zip.id, add: { name: song.zipname, blob: copy, stash } });
      // Taken by this zip: a zip begun anew deflates the copy itself.
      song.zipcopy.stash = null;
    }
  }
  if (zip.next === songs.length && !zip.ended && !taking) {
    zip.ended = true;
    zipper.postMessage({ id: zip.id, end: true });
  }
}

let summarising = false;

// Once a frame at most, however many songs finish in it.
function allsongs() {
  if (summarising)
    return;
  summarising = true;
  requestAnimationFrame(() => {
    summarising = false;
    summary();
  });
}

function summary() {
  const line = $('#summary');
  failedlist();
  if (songs.length)
    zipmore();
  const done = songs.filter((song) => song.section.dataset.state === 'done');
  if (!songs.length) {
    line.textContent = '';
  } else if (done.length < songs.length || taking) {
    line.textContent = `Working: ${done.length} of ${songs.length} songs done…`;
    line.dataset.state = 'busy';
  } else {
    // As the command line's batch prints it.
    const count = (outcome) => songs.filter((song) => song.outcome === outcome).length;
    line.textContent = `${songs.length} song${songs.length === 1 ? '' : 's'}: ${count('trimmed')} trimmed, ` +
      `${count('already trimmed')} already trimmed, ${count('failed')} failed`;
    line.dataset.state = 'done';
    reportlink();
    arrange();
  }
  $('#curate').hidden = songs.length === 0;
}

// The songs' -json -out objects, one a line, as the command line prints
// them for a -out batch over the same names (but for the output's path).
let reporturl = null;
function reportlink() {
  const lines = songs.filter((song) => song.copyjson).map((song) => `${JSON.stringify(song.copyjson)}\n`);
  const link = $('#report');
  if (reporturl) {
    const old = reporturl;
    setTimeout(() => URL.revokeObjectURL(old), 60000);
  }
  reporturl = URL.createObjectURL(new Blob(lines, { type: 'application/jsonl' }));
  link.href = reporturl;
  link.dataset.state = 'ready';
}

// The time a song's copy is shorter by, 0 where nothing was cut.
function cutof(song) {
  const w = song.kept;
  const end = song.json && song.json.end;
  if (!w || !w.start || !w.end || !end || typeof end.seconds !== 'number')
    return 0;
  return w.start.seconds + Math.max(0, end.seconds - w.end.seconds);
}

// The sections in the order asked: the order they came in (the folder's by
// path), or the most cut first.
function arrange() {
  const order = $('#sort').value === 'cut'
    ? songs.map((song, i) => ({ song, i, cut: cutof(song) })).sort((a, b) => b.cut - a.cut || a.i - b.i).map((x) => x.song)
    : songs;
  const box = $('#songs');
  const now = [...box.children];
  if (order.every((song, i) => now[i] === song.section))
    return;
  box.append(...order.map((song) => song.section));
}

$('#sort').addEventListener('change', arrange);
$('#filter').addEventListener('change', () => { $('#songs').dataset.filter = $('#filter').value; });

// The list emptied: the songs, their names in the zip and their downloads.
$('#clear').addEventListener('click', () => {
  halt();
  for (const song of songs) {
    ++song.generation;
    if (song.url)
      URL.revokeObjectURL(song.url);
    letgo(song);
    song.section.remove();
  }
  songs.length = 0;
  downloadnames.clear();
  zipnames.clear();
  unzip(true);
  $('#report').removeAttribute('href');
  delete $('#report').dataset.state;
  $('#chosen').textContent = 'No songs chosen yet.';
  $('#skipped').textContent = '';
  $('#skipped-wrap').hidden = true;
  allsongs();
});

// ---------------------------------------------------------------------------
// Listening

// The play the page asked for last, {song, which}, from the press of its
// button until it ends; null when nothing plays or waits to. Each press makes
// a new one, so that the continuation or the end of an older play finds it
// replaced and leaves the page alone.
let listening = null;

// The bytes a play button plays and the second the song ends, as the tool
// counts it: the copy is read from the link the page offers for download,
// so that what is heard is what is saved.
export async function playable(song, which) {
  if (which === 'copy') {
    // What is heard is what the link saves.
    offer(song, true);
    if (!song.url)
      return null;
    const blob = await (await fetch(song.url)).blob();
    if (!song.copytiming || song.copytiming.of !== song.copy) {
      const of = song.copy;
      const timed = await exec('report', { name: song.output }, { blob });
      song.copytiming = { of, json: jsonof(timed) };
    }
    return { bytes: await blob.arrayBuffer(), json: song.copytiming.json };
  }
  let json = song.json;
  if (!json) {
    json = jsonof(await exec('report', { name: song.argument }, { blob: song.file }));
  }
  return { bytes: await song.file.arrayBuffer(), json };
}

// The song of a section, for the test's offline rendering among others.
export function songof(name) {
  return songs.find((song) => song.name === name) || null;
}

// A song without tracks has nothing to play; its copy is there or not.
function controls(song) {
  const hascopy = Boolean(song.copy);
  const hastracks = songend(song) >= 0;
  const mine = listening && listening.song === song;
  song.playbuttons ??= [...song.section.querySelectorAll('.listen .play, .listen .ending')];
  for (const button of song.playbuttons) {
    button.disabled = button.dataset.which === 'copy' ? !hascopy : !hastracks;
    button.setAttribute('aria-pressed', String(Boolean(mine && listening.which === button.dataset.which &&
      listening.ending === button.classList.contains('ending'))));
  }
  within(song, '.listen .stop').disabled = !mine;
  within(song, '.listen .ab').disabled = !(mine && hascopy && hastracks && keptwindow(song));
}

function playhead(song, which, seconds) {
  const section = song.section;
  section.dataset.playhead = seconds.toFixed(3);
  $('.playtime', section).textContent = timetext(seconds);
  const roll = which === 'copy' ? song.copyroll : song.roll;
  const mark = $(`figure.${which} .playhead`, section);
  if (!roll || !song.open) {
    mark.hidden = true;
    return;
  }
  const canvas = $(`figure.${which} canvas`, section);
  const x = (tickat(roll, seconds) / Math.max(1, song.scale)) * canvas.clientWidth;
  mark.hidden = false;
  mark.style.transform = `translateX(${Math.min(canvas.clientWidth, x)}px)`;
}

function stopped(song) {
  const section = song.section;
  delete section.dataset.playing;
  delete section.dataset.playhead;
  $('.playtime', section).textContent = '';
  for (const mark of section.querySelectorAll('.playhead'))
    mark.hidden = true;
  controls(song);
}

// A section's data-playing is set exactly while the player sounds: from the
// player's start of that play to its end.
// from: the second to start at, or 'ending': 5 s before the last note
// stops.
async function listen(song, which, from = 0) {
  halt();
  const mine = { song, which, ending: from === 'ending' };
  listening = mine;
  controls(song);
  const note = within(song, '.player-note');
  note.textContent = player.loaded() ? '' : 'Loading the synthesizer and its sounds…';
  try {
    const what = await playable(song, which);
    if (listening !== mine)
      return;
    const end = what && what.json && what.json.end ? what.json.end.seconds : null;
    if (typeof end !== 'number')
      throw new Error('hushcut found no tracks to play in this file');
    const last = what.json.last_note && typeof what.json.last_note.seconds === 'number' ? what.json.last_note.seconds : end;
    const start = from === 'ending' ? Math.max(0, last - 5) : Math.min(end, Math.max(0, from));
    await player.play(what.bytes, start, end, {
      onplayhead: (seconds) => playhead(song, which, seconds),
      onstart: () => {
        song.section.dataset.playing = which;
        controls(song);
      },
      onend: () => {
        if (listening !== mine)
          return;
        listening = null;
        stopped(song);
      },
    });
    if (listening === mine)
      note.textContent = '';
  } catch (failure) {
    if (listening !== mine)
      return;
    note.textContent = `Cannot play: ${failure.message || failure}`;
    halt();
  }
}

// Ends what plays or waits to play, whichever song it is.
function halt() {
  const was = listening;
  listening = null;
  player.stop();
  if (was)
    stopped(was.song);
}

$('#songs').addEventListener('click', (event) => {
  const button = event.target.closest('.listen button');
  if (!button)
    return;
  const song = songs.find((s) => s.section.contains(button));
  if (!song)
    return;
  if (button.classList.contains('stop'))
    halt();
  else if (button.classList.contains('ab'))
    switchover(song);
  else
    listen(song, button.dataset.which, button.classList.contains('ending') ? 'ending' : 0);
});

// The other of the song and its copy, from the same musical moment: the
// copy's time is the original's less what was cut before its first note; a
// moment inside a cut pause goes to the copy's start or end.
function switchover(song) {
  const window = keptwindow(song) && song.kept;
  if (!listening || listening.song !== song || !window || song.section.dataset.playhead === undefined)
    return;
  const at = Number(song.section.dataset.playhead);
  const shift = window.start.seconds;
  const copyend = window.end.seconds - shift;
  if (listening.which === 'original')
    listen(song, 'copy', Math.min(copyend, Math.max(0, at - shift)));
  else
    listen(song, 'original', at + shift);
}

// A click on a piano roll or an end view plays from the moment under it.
$('#songs').addEventListener('click', (event) => {
  const canvas = event.target.closest('canvas.roll, canvas.ends');
  if (!canvas)
    return;
  const song = songs.find((s) => s.section.contains(canvas));
  const which = canvas.dataset.which || (canvas.closest('figure.copy') ? 'copy' : 'original');
  const roll = which === 'copy' ? song && song.copyroll : song && song.roll;
  if (!roll || (which === 'copy' && !song.copy))
    return;
  const box = canvas.getBoundingClientRect();
  const part = Math.min(1, Math.max(0, (event.clientX - box.left) / Math.max(1, box.width)));
  const seconds = canvas.classList.contains('ends')
    ? Number(canvas.dataset.note) - 5 + 10 * part
    : secondsat(roll, part * song.scale);
  listen(song, which, Math.max(0, seconds));
});

// Space plays and stops the song whose section holds the focus, except on a
// control that Space works itself; on a section's folded line Enter opens it.
const spacecontrols = 'button, input, select, textarea, a[href]';
$('#songs').addEventListener('keydown', (event) => {
  if (event.key !== ' ' || event.target.closest(spacecontrols))
    return;
  const song = songs.find((s) => s.section.contains(event.target));
  if (!song)
    return;
  event.preventDefault();
  if (listening && listening.song === song)
    halt();
  else
    listen(song, song.copy ? 'copy' : 'original', 0);
});
// A folded line that Space does not toggle (keyup is where summary acts).
$('#songs').addEventListener('keyup', (event) => {
  if (event.key === ' ' && event.target.matches('summary'))
    event.preventDefault();
});

$('#songs').addEventListener('toggle', (event) => {
  const song = songs.find((s) => s.section.contains(event.target));
  if (!song)
    return;
  song.open = event.target.open;
  song.section.classList.toggle('folded', !song.open);
  if (song.open && song.section.dataset.state === 'done') {
    offer(song);
    const generation = song.generation;
    rolls(song, () => generation === song.generation).then(() => {
      if (song.section.dataset.state === 'done')
        verdict(song);
    });
  }
}, true);

// ---------------------------------------------------------------------------
// Taking songs in

// What came in, on a line of its own: the pickers are emptied after each
// choice, so that the same songs can be chosen again.
function chosen(added, skipped, roots) {
  const names = added.map((song) => song.name);
  const shown = names.slice(0, 8).join(', ') + (names.length > 8 ? `, and ${names.length - 8} more` : '');
  const folders = [...roots.keys()];
  const from = folders.length ? ` from the folder${folders.length > 1 ? 's' : ''} ${folders.join(', ')}` : '';
  let text = `Chosen: ${names.length} song${names.length === 1 ? '' : 's'}${from}${names.length ? ` (${shown})` : ''}.`;
  if (skipped.length)
    text += ` Skipped, not songs by their names: ${skipped.join(', ')}.`;
  $('#chosen').textContent = text;
  const list = $('#skipped');
  for (const path of skipped)
    list.append(element('li', {}, path));
  $('#skipped-wrap').hidden = list.children.length === 0;
}

// Songs still being added: the zip and the summary wait for them all.
let taking = 0;

// found: [{file, path}], path from the folder chosen or dropped on.
async function take(found) {
  ++taking;
  const { songs: incoming, skipped } = sort(found);
  const roots = new Map();
  const folded = songs.length + incoming.length > unfolded;
  const added = [];
  const refreshed = [];
  let slice = performance.now();
  for (const item of incoming) {
    let root = null;
    if (item.root !== null) {
      if (!roots.has(item.root))
        roots.set(item.root, rootname(item.root));
      root = roots.get(item.root);
    }
    const song = addsong(item.file, item.below, root, folded);
    song.section.dataset.state = 'busy';
    added.push(song);
    $('#songs').append(song.section);
    // The first songs are under way while the others' sections are made.
    refreshed.push(refresh(song));
    // A few hundred sections at once would hold the page still: the page's
    // thread does other work every few milliseconds.
    if (performance.now() - slice > 8) {
      await new Promise((resolve) => setTimeout(resolve));
      slice = performance.now();
    }
  }
  --taking;
  for (const root of roots.values())
    zipnames.add(root);
  chosen(added, skipped, roots);
  allsongs();
  await Promise.all(refreshed);
}

// A directory picker's files name their paths from the folder chosen on.
const picked = (files) => [...files].map((file) => ({ file, path: file.webkitRelativePath || file.name }));

for (const picker of ['#files', '#folder']) {
  $(picker).addEventListener('change', (event) => {
    take(picked(event.target.files));
    event.target.value = '';
  });
}

const drop = $('#drop');
for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  // The entries must be taken before the event ends; a folder is walked.
  const entries = [...event.dataTransfer.items]
    .filter((item) => item.kind === 'file')
    .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (entries.length && entries.every(Boolean)) {
    const found = [];
    for (const entry of entries)
      await walk(entry, found);
    take(found);
  } else {
    take(picked(event.dataTransfer.files));
  }
});
// A song dropped beside the zone must not make the browser open it instead.
for (const type of ['dragover', 'drop'])
  window.addEventListener(type, (event) => event.preventDefault());

// A margin refused is marked at its field and runs nothing: the songs keep
// the results and links of the options last accepted.
function optionschanged() {
  const field = $('#margin');
  const margin = marginof();
  if (margin.reason)
    field.setAttribute('aria-invalid', 'true');
  else
    field.removeAttribute('aria-invalid');
  $('#margin-error').textContent = margin.reason ? `Not taken: ${margin.reason}. The songs keep the options before it.` : '';
  const next = fieldoptions();
  if (!next || JSON.stringify(next) === JSON.stringify(accepted))
    return;
  accepted = next;
  unzip();
  for (const song of songs) {
    // The shading waits for the runs with the new options.
    draw(song);
    if (listening && listening.song === song && listening.which === 'copy')
      halt();
    song.section.dataset.state = 'busy';
    song.copy = null;
    // The link offered stays, said to be the old options', until the new
    // copy replaces it: it may be under a click.
    const get = within(song, 'p.get');
    if (song.url) {
      const old = song.url;
      setTimeout(() => URL.revokeObjectURL(old), 60000);
      get.append(' Made with the options before; trimming again with the new ones…');
    } else if (!$('a.download', get)) {
      get.textContent = 'Trimming again with the new options…';
    }
    song.url = null;
    controls(song);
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

// ---------------------------------------------------------------------------
// Working without a network

// The sounds are fetched once the service worker controls the page, so that
// it keeps them too; without one (or should it not take the page over), at
// once or after a few seconds.
const fetchsounds = () => player.fetchsounds().catch(() => {});
setTimeout(fetchsounds, 3000);
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').then(async () => {
    await navigator.serviceWorker.ready;
    // The note below is true only once the worker serves this page: a
    // worker that takes long to claim it (a busy machine) is waited for.
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => {
        navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
      });
    }
    // Fetched through the worker, which keeps it, unless fetched before it
    // took the page over: then once more, from the browser's cache or not.
    if (player.fetchedsounds() && !player.fetchedsounds().throughworker)
      await (await fetch('soundfont.sf2')).arrayBuffer();
    await player.fetchsounds();
    const note = $('#offline');
    note.textContent = 'This page now works without a network: the browser keeps its files and its sounds.';
    note.hidden = false;
  }).catch(fetchsounds);
} else {
  fetchsounds();
}
