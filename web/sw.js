// The page's service worker: keeps the page's files so that it works without
// a network, all of them when it is installed and the SoundFont the first
// time the page fetches it (once it is ready). Each build names its own
// cache, so that a new build's files replace the old ones; the SoundFont's
// cache is named after its checksum and outlives builds that keep it.
const version = '@PAGE_VERSION@';
const files = [@PAGE_FILES@];
const pagecache = `hushcut-page-${version}`;
const soundcache = 'hushcut-soundfont-@SOUNDFONT_SHA256@';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(pagecache)
    .then((cache) => cache.addAll(files))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names
      .filter((name) => name.startsWith('hushcut-') && name !== pagecache && name !== soundcache)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin)
    return;
  const sound = url.pathname.endsWith('/soundfont.sf2');
  event.respondWith((async () => {
    const cache = await caches.open(sound ? soundcache : pagecache);
    const kept = await cache.match(request, { ignoreSearch: true });
    if (kept)
      return kept;
    const response = await fetch(request);
    if (sound && response.ok)
      await cache.put(request, response.clone());
    return response;
  })());
});
