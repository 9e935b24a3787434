// The songs' sources: a path, or bytes held or copied.
#include "native.h"

namespace {

// Whether the object's bytes can be written through its buffer: a
// memoryview is as writable as what it views, whatever its own flag says.
bool writable(PyObject* object)
{
    PyObject* exporter = PyMemoryView_Check(object) ? PyMemoryView_GET_BASE(object) : object;
    if (!exporter)
        return true;
    Py_buffer view;
    if (PyObject_GetBuffer(exporter, &view, PyBUF_WRITABLE) != 0) {
        PyErr_Clear();
        return false;
    }
    PyBuffer_Release(&view);
    return true;
}

}  // namespace

SongSource Input::source() const
{
    if (!inmemory)
        return SongSource(name.c_str());
    if (held_)
        return SongSource(name.c_str(), MidiBytes{start_, size_});
    return SongSource(name.c_str(), MidiBytes{copy_.data(), copy_.size()});
}

Input takeinput(const py::bytes& name, const py::object& data, bool named)
{
    Input input;
    input.name = name;
    input.named = named;
    if (data.is_none())
        return input;
    input.inmemory = true;
    PyObject* object = data.ptr();
    if (PyBytes_Check(object)) {
        input.held_ = data;
        input.start_ = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object));
        input.size_ = static_cast<size_t>(PyBytes_GET_SIZE(object));
        return input;
    }
    // A memoryview of the object holds its buffer for as long as it lives.
    py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(object));
    if (!view)
        throw py::error_already_set();
    const Py_buffer* buffer = PyMemoryView_GET_BUFFER(view.ptr());
    if (PyBuffer_IsContiguous(buffer, 'C') && buffer->readonly && !writable(object)) {
        input.held_ = view;
        input.start_ = static_cast<const uint8_t*>(buffer->buf);
        input.size_ = static_cast<size_t>(buffer->len);
        return input;
    }
    input.copy_.resize(static_cast<size_t>(buffer->len));
    if (PyBuffer_ToContiguous(input.copy_.data(), const_cast<Py_buffer*>(buffer), buffer->len, 'C') != 0)
        throw py::error_already_set();
    return input;
}
