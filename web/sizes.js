// Tells the sizes of the songs' files off the page's thread: for a File
// from a disk the page's own thread would wait for the browser to look
// each one up, too slowly for hundreds at once, while a File handed to a
// worker comes with its size.
//
// Message in: {files: [File]}; out: {sizes: [number]}, in the same order.
onmessage = (event) => {
  postMessage({ sizes: event.data.files.map((file) => file.size) });
};
