// The one-song calls: a report, and a trim into a file or into memory, each
// run on the caller's thread with the GIL released, a large song's tracks
// on threads as the tool runs them.
#include <cstdlib>

#include "native.h"
#include "pool.h"

int cpus()
{
    // The system's answer costs a file read.
    static const int count = processors();
    return count;
}

RunRequest makerequest(bool start, bool end, int margin, bool grid, int threads)
{
    RunRequest request = bindingrequest(start, end, margin, grid);
    request.threads = threads;
    request.namedrefusal = true;
    return request;
}

Reporter keptreporter()
{
    ReporterMode mode;
    mode.progress = false;
    mode.texts = true;
    mode.failuretexts = true;
    return Reporter(mode);
}

namespace {

// The song's object and the error number of a song that could not be
// opened (0 for one that could).
py::tuple reportsong(const py::bytes& name, const py::object& data, bool named, int margin, bool grid)
{
    const Input input = takeinput(name, data, named);
    SongRun run(keptreporter());
    {
        py::gil_scoped_release released;
        runsong(input.source(), makerequest(true, true, margin, grid, cpus()), nullptr, run);
    }
    return py::make_tuple(songobject(run, input.named), openerror(run));
}

// The memory of a copy, let go of however the call ends.
struct Copy {
    MidiBytesOut memory;
    ~Copy() { free(memory.data); }
};

// One song trimmed as the one-song run trims it, into output or, without
// one, into memory: the object of -json -out, the status, the copy made in
// memory (None where none was made) and the error number of a song that
// could not be opened.
py::tuple trimsong(const py::bytes& name, const py::object& data, bool named, const py::object& output,
                   bool start, bool end, int margin, bool grid)
{
    const Input input = takeinput(name, data, named);
    const bool tofile = !output.is_none();
    const std::string out = tofile ? std::string(py::bytes(output)) : std::string();
    Copy copy;
    SongRun run(keptreporter());
    {
        py::gil_scoped_release released;
        CopyTarget target;
        target.output = tofile ? out.c_str() : nullptr;
        target.memory = tofile ? nullptr : &copy.memory;
        runsong(input.source(), makerequest(start, end, margin, grid, cpus()), &target, run);
    }
    py::object bytes = py::none();
    if (!tofile && run.trim.written)
        bytes = py::bytes(reinterpret_cast<const char*>(copy.memory.data), copy.memory.length);
    return py::make_tuple(songobject(run, input.named), run.status, bytes, openerror(run));
}

}  // namespace

void addsongs(py::module_& m)
{
    m.def("processors", &cpus);
    m.def("report", &reportsong, py::arg("name"), py::arg("data"), py::arg("named"), py::arg("margin"),
          py::arg("grid"));
    m.def("trim", &trimsong, py::arg("name"), py::arg("data"), py::arg("named"), py::arg("output"),
          py::arg("start"), py::arg("end"), py::arg("margin"), py::arg("grid"));
}
