// A class of the library (stream, reader, writer or copier) that keeps its
// reports instead of printing them, one line each: "error ...", "warning ...".
#ifndef TESTS_KEPTREPORTS_H
#define TESTS_KEPTREPORTS_H

#include <string>
#include <vector>

template <class Base>
class KeepsReports : public Base {
public:
    using Base::Base;

    std::vector<std::string> reports;

    void error(const char* text) override { reports.push_back(std::string("error ") + text); }
    void warning(const char* text) override { reports.push_back(std::string("warning ") + text); }
};

#endif
