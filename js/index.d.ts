// hushcut: the song run of the hushcut tool in WebAssembly, for browsers and
// Node. Every call takes the song's bytes, runs the song once in the
// module's one instance and resolves with what the command line would print
// and write for it. A wrong argument rejects with a TypeError (a wrong type,
// an unknown option) or a RangeError (a value out of range) that names it.

/** A time of the song: its tick and its playing time in seconds. */
export interface Time {
  tick: number;
  seconds: number;
}

/**
 * The object that `hushcut -json` prints for a song (one per line), or with
 * `-json -out` for a copy. Fields of either form are listed; a song that
 * could not be read has fewer, as the command line's object has.
 */
export interface SongJson {
  file: string;
  format?: number;
  tracks?: number;
  division?: number;
  first_event?: Time | null;
  last_event?: Time | null;
  first_note?: Time | null;
  last_note?: Time | null;
  end?: Time | null;
  pauses?: { start: Time; end: Time }[];
  already_trimmed?: boolean;
  window?: { start: Time; end: Time } | null;
  warnings: string[];
  errors: string[];
  /** Always null here: a copy goes into memory, not to a file. */
  output: string | null;
  status: number;
  settings_dropped?: number;
  [field: string]: unknown;
}

export interface ReportOptions {
  /** The name that the song's messages and its JSON object give it (default `<bytes>`). */
  name?: string;
  /** Keep this much of each pause, 0 to 3600000 ms, as `-margin MS` (default: none). */
  margin_ms?: number | null;
  /** Cut on bar lines, as `-grid` (default false). */
  grid?: boolean;
}

export interface TrimOptions extends ReportOptions {
  /**
   * The copy's name in the trim's text: its last line is `output written to
   * NAME`, as `hushcut -both SONG NAME` prints it once the copy is complete.
   * Default: the song's name less `.mid` or `.midi`, with `-trimmed.mid`.
   */
  output?: string;
  /** Trim the silence before the first note (default true); `start: false` is `-end`. */
  start?: boolean;
  /** Trim the silence after the last note (default true); `end: false` is `-start`. Not both false. */
  end?: boolean;
}

/**
 * Why a run failed, where it did: `refused` (refused before anything was
 * read), `unopened` (the song cannot be read at all), `notmidi` (its header
 * cannot be read whole: not a MIDI file), `damaged` (the read stopped at
 * damage after the header), `nobars` (whole bars asked of a time-code
 * division), `copy` (the copy could not be made).
 */
export type Failure = 'refused' | 'unopened' | 'notmidi' | 'damaged' | 'nobars' | 'copy';

export interface Report {
  /** The `-json` object. */
  json: SongJson;
  /** The standard output of `hushcut NAME` (with `-margin`, `-grid` as asked). */
  text: string;
  /** Its standard error, less the progress percentages a terminal overwrites. */
  messages: string;
  /** The kind of failure, null where the run did not fail. */
  failure: Failure | null;
}

export interface Trim {
  /** The trimmed copy, or null where none was made (a song that cannot be read far enough). */
  copy: Uint8Array | null;
  /** The `-json -out` object, with `output: null`. */
  json: SongJson;
  /** The standard output of `hushcut -both NAME OUTPUT` (or `-start`, `-end`). */
  text: string;
  /** Its standard error, less the progress percentages. */
  messages: string;
  /** The kind of failure, null where the run did not fail. */
  failure: Failure | null;
}

export interface TimelineOptions {
  /** The tick at the grid's right edge: the song's end (`json.end.tick` of its report). Required. */
  scale: number;
  /** The grid's columns over ticks 0 to scale, 1 to 8192 (default 2048). */
  columns?: number;
}

/** Columns first to last of one key sounding on one channel. */
export interface NoteRun {
  key: number;
  first: number;
  last: number;
  channel: number;
}

/**
 * The song's notes laid on a grid of `columns` columns over ticks 0 to
 * `scale` and 128 keys, each cell taking the channel of the last note that
 * sounds in it: as large as the picture, not as the song.
 */
export interface Notes {
  format: number;
  tracks: number;
  division: number;
  /** The latest end of a track, in ticks; -1 where the song has no track. */
  end: number;
  /** The notes found. */
  count: number;
  scale: number;
  columns: number;
  runs: NoteRun[];
}

/** From tick on, the playing time at tick and the units each later tick lasts. */
export interface TempoStretch {
  tick: number;
  /** Exact below 2^53; past that a Number loses its last digits. */
  units: number;
  unitspertick: number;
}

/** The tempo map, as the tool times the song: seconds = units / unitspersecond. */
export interface Tempo {
  unitspersecond: number;
  stretches: TempoStretch[];
}

export interface Timeline {
  notes: Notes;
  tempo: Tempo;
  /**
   * The bar lines' ticks up to the song's end, where `grid: true` cuts: the
   * last at or before a tick is where a start there is cut. None for a
   * time-code division.
   */
  bars: number[];
}

/** A song as bytes: a Uint8Array (a Node Buffer too) or an ArrayBuffer. */
export type SongBytes = Uint8Array | ArrayBuffer;

/** The report of both ends. */
export function report(bytes: SongBytes, options?: ReportOptions): Promise<Report>;
/** The trim, its copy in memory. */
export function trim(bytes: SongBytes, options?: TrimOptions): Promise<Trim>;
/** The piano roll's notes, the tempo map and the bar lines. */
export function timeline(bytes: SongBytes, options: TimelineOptions): Promise<Timeline>;
/**
 * Fetches, compiles and instantiates the module ahead of the first call,
 * which would otherwise do it; rejects where the module cannot be loaded.
 */
export function load(): Promise<void>;
/** The ranges the options take, from the tool's own constants. */
export const limits: {
  readonly margin_ms: readonly [number, number];
  readonly threads: readonly [number, number];
};
