// hushcut._native: the song run (songrun.h) for Python, in process. The
// Python part (hushcut/__init__.py) checks the arguments and shapes the
// results; this part runs the songs with the GIL released, one song on the
// caller's thread or many on the pool, and makes each song's object from its
// run. Its rooms: the songs' sources (sources.cpp), the objects
// (objects.cpp), the one-song calls (songs.cpp), the batch (batch.cpp), the
// errors (errors.cpp) and the module (module.cpp).
#ifndef HUSHCUT_PYTHON_NATIVE_H
#define HUSHCUT_PYTHON_NATIVE_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "songrun.h"

namespace py = pybind11;

// A song as the Python part hands it over: a path (the file system's bytes),
// or bytes with the name its messages give it. Bytes that cannot change
// under the call (bytes, a read-only buffer) are held, not copied; a
// writable buffer is copied, since the run reads it with the GIL released.
// Made and let go of with the GIL held.
class Input {
public:
    std::string name;
    bool inmemory = false;
    // Whether the song's object names it (False: `file` is None).
    bool named = true;
    // In a batch into a folder, the copy's path below it when that is not
    // the song's own name (trim_many's relative_to).
    std::string below;

    SongSource source() const;

private:
    friend Input takeinput(const py::bytes& name, const py::object& data, bool named);
    py::object held_;  // what keeps the held bytes alive
    const uint8_t* start_ = nullptr;
    size_t size_ = 0;
    std::vector<uint8_t> copy_;
};

Input takeinput(const py::bytes& name, const py::object& data, bool named);

// The processors, asked once.
int cpus();

// A run as the Python calls ask for it: the cut, the song's errors and
// warnings kept as texts, with -json's fields.
RunRequest makerequest(bool start, bool end, int margin, bool grid, int threads);
Reporter keptreporter();

// The song's object, as json.loads gives the JSON object of songjson(run),
// with `file` None and no `file_bytes` for a song that is not named.
py::dict songobject(const SongRun& run, bool named);

// The error number of a song that could not be opened, 0 for one that could.
int openerror(const SongRun& run);

void addsongs(py::module_& m);
void addbatch(py::module_& m);

#endif
