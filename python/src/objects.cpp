// Each song's object, made from its run as songjson() writes it: the same
// keys in the same order, and the values json.loads gives for its text (an
// int where it writes an integer, a float where a fraction, None for null),
// except that every "seconds" is a float.
#include <cstdlib>
#include <cstring>

#include "native.h"
#include "songjson.h"

namespace {

py::object take(PyObject* object)
{
    if (!object)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

// The keys, made once: interned, as the dict's lookups like them.
struct Keys {
    py::object file, file_bytes, format, tracks, division, first_event, last_event, first_note,
        last_note, end, pauses, already_trimmed, window, warnings, warnings_more, errors,
        errors_more, output, status, ok, settings_dropped, tick, seconds, start;
};

const Keys& keys()
{
    static const Keys* made = [] {
        auto key = [](const char* name) { return take(PyUnicode_InternFromString(name)); };
        Keys* k = new Keys;
        k->file = key("file");
        k->file_bytes = key("file_bytes");
        k->format = key("format");
        k->tracks = key("tracks");
        k->division = key("division");
        k->first_event = key("first_event");
        k->last_event = key("last_event");
        k->first_note = key("first_note");
        k->last_note = key("last_note");
        k->end = key("end");
        k->pauses = key("pauses");
        k->already_trimmed = key("already_trimmed");
        k->window = key("window");
        k->warnings = key("warnings");
        k->warnings_more = key("warnings_more");
        k->errors = key("errors");
        k->errors_more = key("errors_more");
        k->output = key("output");
        k->status = key("status");
        k->ok = key("ok");
        k->settings_dropped = key("settings_dropped");
        k->tick = key("tick");
        k->seconds = key("seconds");
        k->start = key("start");
        return k;
    }();
    return *made;
}

void set(PyObject* dict, const py::object& key, const py::object& value)
{
    if (PyDict_SetItem(dict, key.ptr(), value.ptr()) != 0)
        throw py::error_already_set();
}

py::object integer(long value)
{
    return take(PyLong_FromLong(value));
}

// A text as its JSON string reads back.
py::object text(const char* chars)
{
    std::string out;
    wellformedtext(out, chars);
    return take(PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "strict"));
}

// A time's seconds as jsonnumber() rounds them, always a float: the same
// type whether or not the value has a fraction.
py::object seconds(double value)
{
    std::string digits;
    jsonnumber(digits, value);
    return take(PyFloat_FromDouble(strtod(digits.c_str(), nullptr)));
}

py::object time(const ReportTime* t)
{
    if (!t)
        return py::none();
    const Keys& k = keys();
    py::object dict = take(PyDict_New());
    set(dict.ptr(), k.tick, integer(t->tick));
    set(dict.ptr(), k.seconds, t->timed && t->tick >= 0 ? seconds(t->seconds) : py::none());
    return dict;
}

py::object span(const ReportTime& start, const ReportTime& end)
{
    const Keys& k = keys();
    py::object dict = take(PyDict_New());
    set(dict.ptr(), k.start, time(&start));
    set(dict.ptr(), k.end, time(&end));
    return dict;
}

py::object texts(const std::vector<std::string>& lines)
{
    py::object list = take(PyList_New(static_cast<Py_ssize_t>(lines.size())));
    for (size_t i = 0; i < lines.size(); ++i)
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), text(lines[i].c_str()).release().ptr());
    return list;
}

}  // namespace

py::dict songobject(const SongRun& run, bool named)
{
    const Keys& k = keys();
    const SongReport& report = run.report;
    const Reporter& reporter = run.reporter;
    const TrimResult* trim = run.copying ? &run.trim : nullptr;
    py::dict object;
    PyObject* o = object.ptr();

    if (!named) {
        set(o, k.file, py::none());
    } else {
        std::string name;
        const bool valid = wellformedtext(name, report.input);
        set(o, k.file, take(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict")));
        if (!valid) {
            // The name as bytes, so that a script can still find the file.
            static const char hexdigits[] = "0123456789abcdef";
            std::string hex;
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(report.input); *p; ++p) {
                hex += hexdigits[*p >> 4];
                hex += hexdigits[*p & 15];
            }
            set(o, k.file_bytes, take(PyUnicode_FromStringAndSize(hex.data(), static_cast<Py_ssize_t>(hex.size()))));
        }
    }
    const bool header = report.opened && report.hasheader;
    set(o, k.format, header ? integer(report.format) : py::none());
    set(o, k.tracks, header ? integer(report.tracks) : py::none());
    set(o, k.division, header ? integer(report.division) : py::none());

    const bool known = report.opened;
    set(o, k.first_event, time(known ? &report.firstevent : nullptr));
    set(o, k.last_event, time(known ? &report.lastevent : nullptr));
    set(o, k.first_note, time(known ? &report.firstnote : nullptr));
    set(o, k.last_note, time(known ? &report.lastnote : nullptr));
    set(o, k.end, time(known ? &report.end : nullptr));

    // What would be cut at both ends, and what is kept: without a window
    // (a grid in a time-code division) nothing is.
    const bool windowed = known && report.windowed;
    py::object pauses = take(PyList_New(0));
    if (windowed && report.startpause()) {
        ReportTime start;
        start.timed = true;
        if (PyList_Append(pauses.ptr(), span(start, report.reportedstart).ptr()) != 0)
            throw py::error_already_set();
    }
    if (windowed && report.endpause() &&
        PyList_Append(pauses.ptr(), span(report.reportedend, report.end).ptr()) != 0)
        throw py::error_already_set();
    set(o, k.pauses, pauses);
    set(o, k.already_trimmed, py::bool_(windowed && report.alreadytrimmed()));
    // In a report the window of both ends; with a copy the one of the switches.
    if (windowed)
        set(o, k.window, trim ? span(report.keptstart, report.keptend) : span(report.reportedstart, report.reportedend));
    else
        set(o, k.window, py::none());

    set(o, k.warnings, texts(reporter.warnings));
    if (reporter.warningsmore)
        set(o, k.warnings_more, integer(reporter.warningsmore));
    set(o, k.errors, texts(reporter.errors));
    if (reporter.errorsmore)
        set(o, k.errors_more, integer(reporter.errorsmore));

    set(o, k.output, trim && trim->written && !run.output.empty() ? text(run.output.c_str()) : py::none());
    set(o, k.status, integer(run.status));
    set(o, k.ok, py::bool_(songok(run)));
    if (trim)
        set(o, k.settings_dropped, integer(trim->settingsdropped));
    return object;
}
