// Listening: a song's bytes played through the spessasynth synthesizer with
// the General MIDI SoundFont served beside the page. The SoundFont is fetched
// in the background once the page is ready (fetch()), so that a song plays
// at once and without a network; the synthesizer is made on the first
// play. One song plays
// at a time; the playhead runs on the audio clock until the song's end as the
// tool counts it (the end of its last track), also through a silence after
// the last sound, which the synthesizer's sequencer does not play.

const processor = 'vendor/spessasynth_lib/spessasynth_processor.min.js';
const soundfonturl = 'soundfont.sf2';

let modules = null;
let soundfont = null;
let engine = null;

async function library() {
  modules ??= Promise.all([import('spessasynth_lib'), import('spessasynth_core')]).then(([lib, core]) => {
    // The library reports its every step on the console unless told not to.
    core.SpessaLog.setLogLevel(false, false, false);
    return { lib, core };
  });
  return modules;
}

// The SoundFont's bytes; each synthesizer takes a copy of its own, since
// handing them over to the audio thread empties the buffer.
let soundfontvia = null;

function soundfontbytes() {
  if (!soundfont)
    soundfontvia = { throughworker: Boolean(globalThis.navigator && navigator.serviceWorker && navigator.serviceWorker.controller) };
  soundfont ??= fetch(soundfonturl).then(async (response) => {
    if (!response.ok)
      throw new Error(`${soundfonturl}: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  });
  soundfont.catch(() => { soundfont = null; });
  return soundfont;
}

async function soundbank() {
  return (await soundfontbytes()).slice(0);
}

// Whether the SoundFont was asked for, and whether through a service worker.
export function fetchedsounds() {
  return soundfont ? soundfontvia : null;
}

// The SoundFont and the synthesizer's code fetched ahead of the first play.
export async function fetchsounds() {
  await Promise.all([soundfontbytes(), library()]);
}

async function synthesizer(context) {
  const { lib } = await library();
  await context.audioWorklet.addModule(processor);
  const synth = new lib.WorkletSynthesizer(context);
  synth.setLogLevel(false, false, false);
  synth.connect(context.destination);
  return synth;
}

async function start() {
  const { lib } = await library();
  const context = new AudioContext();
  const synth = await synthesizer(context);
  await synth.soundBankManager.addSoundBank(await soundbank(), 'main');
  await synth.isReady;
  // From tick 0 and once: the lead-in is what a listener judges.
  const sequencer = new lib.Sequencer(synth, { skipToFirstNoteOn: false });
  sequencer.loopCount = 0;
  return { context, synth, sequencer };
}

function running() {
  engine ??= start();
  engine.catch(() => { engine = null; });
  return engine;
}

// The play that owns the synthesizer: {started, sounding, onend, frame}, or
// null. A play is current from its call until it stops; it has started once
// its playhead runs.
let current = null;
// The synthesizer serves one play at a time: each play loads its song only
// after the play before it has loaded its own and each stop has silenced it,
// so that the sequencer's song change answers the load that waits for it.
let turn = Promise.resolve();

function taketurn(work) {
  const done = turn.then(work);
  turn = done.catch(() => {});
  return done;
}

// Plays bytes (an ArrayBuffer of a MIDI file) from second `from` to second
// `end`. onplayhead(seconds) is called on every frame; onstart() once when
// the playhead starts, at the moment sounding() becomes true; onend() once
// when the play stops for any reason, started or not, at the moment
// sounding() becomes false. Resolves once the sound has started, or at once
// for a play that another has replaced before it started.
export function play(bytes, from, end, { onplayhead, onstart, onend }) {
  stop();
  const playing = { started: false, sounding: false, onend, frame: 0 };
  current = playing;
  return taketurn(() => begin(playing, bytes, from, end, onplayhead, onstart));
}

async function begin(playing, bytes, from, end, onplayhead, onstart) {
  if (current !== playing)
    return;
  const { context, sequencer } = await running();
  if (current !== playing)
    return;
  await context.resume();
  const loaded = new Promise((resolve, reject) => {
    sequencer.eventHandler.addEvent('songChange', 'hushcut', () => resolve());
    sequencer.eventHandler.addEvent('midiError', 'hushcut', (error) => reject(error));
  });
  sequencer.loadNewSongList([{ binary: bytes, fileName: 'song.mid' }]);
  await loaded;
  if (current !== playing) {
    // Replaced while it loaded: the song it loaded must not sound.
    sequencer.pause();
    return;
  }
  // A start at or past the sequencer's last sound is silence to the end: the
  // sequencer would go back to the song's start instead.
  const sounding = from < sequencer.duration;
  if (sounding) {
    sequencer.currentTime = from;
    sequencer.play();
  }
  playing.sounding = sounding;
  playing.started = true;
  const started = context.currentTime;
  const frame = () => {
    if (current !== playing)
      return;
    const at = Math.min(end, from + (context.currentTime - started));
    onplayhead(at);
    if (at >= end) {
      stop();
      return;
    }
    playing.frame = requestAnimationFrame(frame);
  };
  onstart();
  frame();
}

// Stops the current play, if any; its sound is silenced in its turn, before
// any later play loads.
export function stop() {
  const playing = current;
  if (!playing)
    return;
  current = null;
  cancelAnimationFrame(playing.frame);
  if (playing.sounding) {
    taketurn(() => engine.then(({ sequencer, synth }) => {
      sequencer.pause();
      synth.stopAll(true);
    })).catch(() => {});
  }
  playing.onend();
}

// Whether a play has started and not yet stopped: its playhead runs, through
// the song's sound or its silent ending.
export function sounding() {
  return current !== null && current.started;
}

// The synthesizer's rendering of bytes into an OfflineAudioContext, the
// first `seconds` of the song, at the sample rate given: an AudioBuffer.
export async function render(bytes, seconds, rate = 44100) {
  const { core } = await library();
  const context = new OfflineAudioContext(2, Math.ceil(seconds * rate), rate);
  const synth = await synthesizer(context);
  await synth.startOfflineRender({
    midiSequence: core.BasicMIDI.fromArrayBuffer(bytes),
    soundBankList: [{ bankOffset: 0, soundBankBuffer: await soundbank() }],
    loopCount: 0,
    sequencerOptions: { skipToFirstNoteOn: false },
  });
  return context.startRendering();
}

// Whether the SoundFont has been asked for.
export function loaded() {
  return soundfont !== null;
}
