// Which files are songs, and the songs of a dropped or chosen folder.

// A song of a folder by its name's ending, as a shell's *.mid would pick
// them, in any case; other files of a folder are skipped.
export function issong(name) {
  return /\.(mid|midi|smf|kar)$/i.test(name);
}

// Reads a dropped item's entry (the browser's FileSystemEntry) and every
// entry below it: [{file, path}], path from the dropped item on
// ("songs/a/x.mid", or "x.mid" for a dropped file).
export async function walk(entry, found = []) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    found.push({ file, path: entry.fullPath.replace(/^\/+/, '') });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    // A folder's entries come a batch at a time (100 in Chromium), then none.
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length)
        break;
      for (const child of batch)
        await walk(child, found);
    }
  }
  return found;
}

// Sorts the files found ([{file, path}]) into the songs to trim and the
// files skipped: a path with a folder in it is a folder's file, kept as
// {file, root, below} (root "songs", below "a/x.mid") when its name is a
// song's; a file given on its own is always tried, as the command line tries
// any name given. Files given on their own keep their order; a folder's
// come in the order of their paths, as in a sorted listing.
export function sort(found) {
  const groups = new Map();
  for (const [i, item] of found.entries()) {
    const slash = item.path.indexOf('/');
    const key = slash < 0 ? `\0${i}` : item.path.slice(0, slash);
    if (!groups.has(key))
      groups.set(key, []);
    groups.get(key).push(item);
  }
  const songs = [];
  const skipped = [];
  const bytes = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);
  for (const items of groups.values()) {
    for (const { file, path } of items.sort(bytes)) {
      const slash = path.indexOf('/');
      if (slash < 0)
        songs.push({ file, root: null, below: path });
      else if (issong(path))
        songs.push({ file, root: path.slice(0, slash), below: path.slice(slash + 1) });
      else
        skipped.push(path);
    }
  }
  return { songs, skipped };
}
