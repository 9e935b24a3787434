// The module: its calls, and the limits the Python part checks against.
#include "native.h"

PYBIND11_MODULE(_native, m)
{
    m.doc() = "The song run of hushcut, in process (see the hushcut package).";
    m.def("version", [] { return std::string(versiontext()); });
    m.attr("MAX_MARGIN") = kMaxMargin;
    m.attr("MAX_THREADS") = kMaxThreads;
    addsongs(m);
    addbatch(m);
}
