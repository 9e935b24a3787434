// The piano roll: notes as bars over time, one colour per channel, bar lines
// (or seconds, for a time-code division) along the bottom, and the parts of
// the song that a trim would cut shaded.

// Sixteen colours far enough apart to tell channels from each other.
const colours = [
  '#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2',
  '#7f7f00', '#000080', '#008080', '#800000', '#5f9f00', '#b8860b', '#4b0082', '#707070',
];

export function channelcolour(channel) {
  return colours[channel & 15];
}

// The roll of a song from the package's timeline (js/index.d.ts): its grid
// of columns over ticks 0 to scale, and the tool's own tempo map and bar
// lines; a failed listing draws an empty roll.
export function rollof(listed, scale, columns) {
  const notes = (listed && listed.notes) || { format: 0, tracks: 0, division: 0, end: 0, count: 0, runs: [] };
  const tempo = (listed && listed.tempo) || { unitspersecond: 1, stretches: [] };
  const bars = (listed && listed.bars) || [];
  const song = {
    format: notes.format, tracks: notes.tracks, division: notes.division, end: Math.max(0, notes.end),
    count: notes.count, scale, columns, runs: notes.runs, channels: new Set(), low: 127, high: 0,
    // Units past 2^53 lose their last digits: a playhead's pixel does not move.
    unitspersecond: tempo.unitspersecond, tempo: tempo.stretches, bars, barstext: bars.join(' '),
  };
  for (const run of song.runs) {
    song.channels.add(run.channel);
    song.low = Math.min(song.low, run.key);
    song.high = Math.max(song.high, run.key);
  }
  return song;
}

// A canvas sized to its box in device pixels, with the heights of its
// labels' font, the axis below the notes and the gap above them (in CSS
// pixels, scaled), and the height left for the notes.
function sized(canvas, fontsize, axisgap, topgap) {
  const ratio = globalThis.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  canvas.width = width;
  canvas.height = height;
  const font = Math.round(fontsize * ratio);
  const axis = font + Math.round(axisgap * ratio);
  const top = Math.round(topgap * ratio);
  return { g: canvas.getContext('2d'), ratio, width, height, font, axis, top, area: height - axis - top };
}

// Draws the song over ticks 0 to scale (scale at the right edge); window,
// when given, is {start, end}: what lies outside it is shaded.
export function drawroll(canvas, song, scale, window) {
  const { g, ratio, width, height, font, top, area } = sized(canvas, 12, 8, 4);
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  scale = Math.max(1, scale);
  const x = (tick) => (tick / scale) * width;

  // Bar lines, labelled where there is room.
  g.font = `${font}px sans-serif`;
  g.textBaseline = 'bottom';
  const marks = [];
  if (song.division < 0) {
    // A time-code division has no bars: seconds, at the tool's frame rate.
    const seconds = secondsat(song, scale);
    const step = [0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600]
      .find((s) => seconds / s <= width / (font * 6)) || 3600;
    const last = Math.min(scale, song.end || scale);
    for (let s = 0, tick = 0; tick <= last && s <= seconds; s += step, tick = tickat(song, s))
      marks.push({ tick, label: `${+s.toFixed(2)} s` });
  } else {
    // The tool's bar lines: where -grid cuts.
    const last = Math.min(scale, song.end);
    const lines = song.bars.filter((tick) => tick <= last);
    const every = Math.max(1, Math.ceil(lines.length / Math.max(1, width / (font * 5))));
    lines.forEach((tick, i) => marks.push({ tick, label: i % every === 0 ? `${i + 1}` : '' }));
  }
  // The bar lines drawn, for those who read the page by its attributes: for
  // any tick, the last of them at or before it is where the tool's -grid
  // cuts a start there.
  const bars = song.division < 0 ? '' : marks.length === song.bars.length ? song.barstext : marks.map((m) => m.tick).join(' ');
  if (canvas.dataset.bars !== bars)
    canvas.dataset.bars = bars;
  for (const mark of marks) {
    const at = Math.round(x(mark.tick)) + 0.5;
    g.fillStyle = mark.label ? '#c8c8c8' : '#ececec';
    g.fillRect(at, top, Math.max(1, ratio / 2), area);
    if (mark.label) {
      g.fillStyle = '#333333';
      g.fillText(mark.label, at + 2 * ratio, height - 2 * ratio);
    }
  }

  // The notes, a key's height each within the song's range of keys.
  const low = song.runs.length ? song.low : 60;
  const high = song.runs.length ? song.high : 60;
  const keys = high - low + 1;
  const row = area / keys;
  const thick = Math.max(ratio, row - (row > 3 * ratio ? ratio : 0));
  // A column of the lister's grid spans (scale + 1) / columns ticks.
  const column = (song.scale + 1) / song.columns;
  // One path a channel: a busy song has a hundred thousand runs.
  const paths = new Map();
  for (const run of song.runs) {
    if (!paths.has(run.channel))
      paths.set(run.channel, new Path2D());
    const left = x(run.first * column);
    const right = x((run.last + 1) * column);
    paths.get(run.channel).rect(left, top + (high - run.key) * row, Math.max(ratio, right - left), thick);
  }
  for (const [channel, path] of paths) {
    g.fillStyle = channelcolour(channel);
    g.fill(path);
  }

  // The song's end, and what a trim cuts.
  g.fillStyle = '#555555';
  g.fillRect(Math.min(width - ratio, x(song.end)), top, ratio, area);
  if (window) {
    g.fillStyle = 'rgba(40, 40, 40, 0.32)';
    if (window.start > 0)
      g.fillRect(0, top, x(window.start), area);
    if (window.end < song.end)
      g.fillRect(x(window.end), top, x(song.end) - x(window.end), area);
  }
  g.fillStyle = '#888888';
  g.fillRect(0, top + area, width, ratio);
}

// The same in words, for those who do not see the picture.
export function describeroll(song, window) {
  const channels = [...song.channels].sort((a, b) => a - b).map((c) => c + 1);
  let text = `${song.count || 'No'} note${song.count === 1 ? '' : 's'}`;
  if (channels.length)
    text += ` on channel${channels.length > 1 ? 's' : ''} ${channels.join(', ')}`;
  text += `, song ending at tick ${song.end}.`;
  if (window) {
    const cuts = [];
    if (window.start > 0)
      cuts.push(`ticks 0 to ${window.start}`);
    if (window.end < song.end)
      cuts.push(`ticks ${window.end} to ${song.end}`);
    text += cuts.length ? ` Shaded, to be cut: ${cuts.join(' and ')}.` : ' Nothing to cut.';
  }
  return text;
}

// The stretch of the tempo map in force at a playing time in units, or at a
// tick.
function stretchat(song, key, value) {
  let found = song.tempo[0];
  for (const stretch of song.tempo) {
    if (stretch[key] > value)
      break;
    found = stretch;
  }
  return found;
}

// The tick reached after a number of seconds of playing, by the tool's tempo
// map (or the frames of a time-code division).
export function tickat(song, seconds) {
  const units = seconds * song.unitspersecond;
  const stretch = stretchat(song, 'units', units);
  if (!stretch)
    return 0;
  return stretch.unitspertick ? stretch.tick + (units - stretch.units) / stretch.unitspertick : stretch.tick;
}

// The seconds of playing up to a tick, by the same map.
export function secondsat(song, tick) {
  const stretch = stretchat(song, 'tick', tick);
  if (!stretch)
    return 0;
  return (stretch.units + (tick - stretch.tick) * stretch.unitspertick) / song.unitspersecond;
}

// One end of a song, in seconds of that song: view is {span: [a, b]}, the
// seconds at the left and right edges, {from, to}, the part of the song it
// shows (the rest of the span lies before its start or after its end), and
// note, the first note or the end of the last, marked. Two views of the
// same span's length line up second for second, so that what a trim cut
// shows as the difference between the original's and the copy's.
export function drawends(canvas, song, view) {
  const { g, ratio, width, height, font, top, area } = sized(canvas, 11, 6, 3);
  const [a, b] = view.span;
  const x = (seconds) => ((seconds - a) / Math.max(1e-9, b - a)) * width;
  g.fillStyle = '#e4e4e4';
  g.fillRect(0, 0, width, height);
  g.fillStyle = '#ffffff';
  g.fillRect(x(view.from), 0, x(view.to) - x(view.from), height);
  // A second's mark along the bottom, counted from the note.
  g.font = `${font}px sans-serif`;
  g.textBaseline = 'bottom';
  for (let s = Math.ceil(a - view.note); view.note + s <= b; ++s) {
    const at = Math.round(x(view.note + s)) + 0.5;
    g.fillStyle = '#d0d0d0';
    g.fillRect(at, top, Math.max(1, ratio / 2), area);
    if (s % 5 === 0) {
      g.fillStyle = '#333333';
      g.fillText(`${s > 0 ? '+' : ''}${s} s`, at + 2 * ratio, height - 2 * ratio);
    }
  }
  const low = song.runs.length ? song.low : 60;
  const high = song.runs.length ? song.high : 60;
  const row = area / (high - low + 1);
  const thick = Math.max(ratio, row - (row > 3 * ratio ? ratio : 0));
  const column = (song.scale + 1) / song.columns;
  const first = tickat(song, Math.max(0, view.from)) - column;
  const last = tickat(song, view.to) + column;
  const paths = new Map();
  for (const run of song.runs) {
    const from = run.first * column;
    const to = (run.last + 1) * column;
    if (to < first || from > last)
      continue;
    if (!paths.has(run.channel))
      paths.set(run.channel, new Path2D());
    const left = Math.max(x(view.from), x(secondsat(song, from)));
    const right = Math.min(x(view.to), x(secondsat(song, to)));
    if (right >= left)
      paths.get(run.channel).rect(left, top + (high - run.key) * row, Math.max(ratio, right - left), thick);
  }
  for (const [channel, path] of paths) {
    g.fillStyle = channelcolour(channel);
    g.fill(path);
  }
  g.fillStyle = '#c00000';
  g.fillRect(Math.round(x(view.note)), top, ratio, area);
  g.fillStyle = '#888888';
  g.fillRect(0, top + area, width, ratio);
}
