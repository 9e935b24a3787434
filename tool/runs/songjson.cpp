/*
 * Builds the JSON object of a finished song run by appending to one string, field after field.
 * songjson() goes through the report, the reporter's lines and the trim result in a fixed order
 * and leaves the values to helpers that append to the same string. Text passes a UTF-8 check on
 * its way, so a song name in arbitrary bytes still gives output that a JSON parser can read. No
 * state outlives a call: the length of the string tells jsonfield() whether a comma is due, so the
 * string must begin with the opening brace and each key must come right before its value.
 */
#include "songjson.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at p, or 0.
int utf8length(const unsigned char* p)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int n;
    uint32_t code;
    // C0 and C1 could begin only overlong forms, and 80 to BF are continuation bytes, so none of
    // them starts a sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)  // the terminating zero stops here too
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = code << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

void jsonfield(std::string& out, const char* name)
{
    // A length of 1 is the opening brace alone, so the first field gets no comma. The name is
    // appended unescaped and must need no escaping.
    if (out.size() > 1)
        out += ", ";
    out += '"';
    out += name;
    out += "\": ";
}

void jsontime(std::string& out, const ReportTime* t)
{
    if (!t) {
        out += "null";
        return;
    }
    // The inner keys are written by hand, since jsonfield() would see a long string and put a
    // comma right after this brace.
    out += "{\"tick\": ";
    out += std::to_string(static_cast<long>(t->tick));
    out += ", \"seconds\": ";
    // A time without seconds, or with a negative tick, keeps its tick and gets null here.
    if (t->timed && t->tick >= 0)
        jsonnumber(out, t->seconds);
    else
        out += "null";
    out += '}';
}

void jsontexts(std::string& out, const std::vector<std::string>& texts)
{
    out += '[';
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i)
            out += ", ";
        // The result is dropped: replaced bytes in a message are not reported, unlike those in the
        // song's name.
        jsonstring(out, texts[i].c_str());
    }
    out += ']';
}

// The time at tick 0 of a pause that starts the song.
ReportTime songstart()
{
    ReportTime t;
    // Without this, jsontime() would write null for the seconds.
    t.timed = true;
    return t;
}

}  // namespace

bool jsonstring(std::string& out, const char* text)
{
    static const char hexdigits[] = "0123456789abcdef";
    bool valid = true;
    out += '"';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char c = *p;
        int n = utf8length(p);
        // Only one byte is given up at a time, so what follows is looked at afresh: E2 82 and then
        // a quote gives two replacement characters, and the quote is still escaped.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            valid = false;
            ++p;
            continue;
        }
        if (n > 1) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
            p += n;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hexdigits[c >> 4];
                out += hexdigits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++p;
    }
    out += '"';
    return valid;
}

bool wellformedtext(std::string& out, const char* text)
{
    bool valid = true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const int n = utf8length(p);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            valid = false;
            ++p;
            continue;
        }
        // Quotes, backslashes and control characters are copied unescaped, because this text is
        // not put between JSON quotes.
        out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        p += n;
    }
    return valid;
}

void jsonnumber(std::string& out, double value)
{
    char digits[64];
    snprintf(digits, sizeof digits, "%.6f", value);
    std::string s = digits;
    size_t dot = s.find('.');
    if (dot != std::string::npos) {
        // The search stops at the dot at the latest, so zeros of the whole part stay: 1.500000
        // becomes 1.5, and 10.000000 loses the dot too and becomes 10.
        size_t last = s.find_last_not_of('0');
        s.erase(last == dot ? dot : last + 1);
    }
    // A tiny negative value such as -0.0000001 prints as -0.000000 and is cut down to -0.
    if (s == "-0")
        s = "0";
    out += s;
}

std::string songjson(const SongRun& run)
{
    const SongReport& report = run.report;
    const Reporter& reporter = run.reporter;
    // Null for a report; this decides below which window is given and whether settings_dropped
    // appears.
    const TrimResult* trim = run.copying ? &run.trim : nullptr;
    const char* output = run.output.empty() ? nullptr : run.output.c_str();
    static const char hexdigits[] = "0123456789abcdef";
    std::string out = "{";
    jsonfield(out, "file");
    // The bytes follow only when the name had to be changed: an "a" and then the byte FF give
    // 61ff.
    if (!jsonstring(out, report.input)) {
        // The name as bytes, so that a script can still find the file.
        jsonfield(out, "file_bytes");
        out += '"';
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(report.input); *p; ++p) {
            out += hexdigits[*p >> 4];
            out += hexdigits[*p & 15];
        }
        out += '"';
    }
    bool header = report.opened && report.hasheader;
    jsonfield(out, "format");
    out += header ? std::to_string(report.format) : "null";
    jsonfield(out, "tracks");
    out += header ? std::to_string(report.tracks) : "null";
    jsonfield(out, "division");
    out += header ? std::to_string(report.division) : "null";

    const bool known = report.opened;
    jsonfield(out, "first_event");
    jsontime(out, known ? &report.firstevent : nullptr);
    jsonfield(out, "last_event");
    jsontime(out, known ? &report.lastevent : nullptr);
    jsonfield(out, "first_note");
    jsontime(out, known ? &report.firstnote : nullptr);
    jsonfield(out, "last_note");
    jsontime(out, known ? &report.lastnote : nullptr);
    jsonfield(out, "end");
    jsontime(out, known ? &report.end : nullptr);

    // What would be cut at both ends, and what is kept: without a window
    // (a grid in a time-code division) nothing is.
    const bool windowed = known && report.windowed;
    jsonfield(out, "pauses");
    out += '[';
    if (windowed && report.startpause()) {
        ReportTime start = songstart();
        out += "{\"start\": ";
        jsontime(out, &start);
        out += ", \"end\": ";
        jsontime(out, &report.reportedstart);
        out += '}';
    }
    if (windowed && report.endpause()) {
        // The comma depends on the same test that wrote the first pause, so the two must stay
        // alike.
        if (report.startpause())
            out += ", ";
        out += "{\"start\": ";
        jsontime(out, &report.reportedend);
        out += ", \"end\": ";
        jsontime(out, &report.end);
        out += '}';
    }
    out += ']';
    jsonfield(out, "already_trimmed");
    // The condition takes in both tests, so a song without a window gives false, not null.
    out += windowed && report.alreadytrimmed() ? "true" : "false";
    // In a report the window of both ends; with -out the one of the switches.
    jsonfield(out, "window");
    if (windowed) {
        out += "{\"start\": ";
        jsontime(out, trim ? &report.keptstart : &report.reportedstart);
        out += ", \"end\": ";
        jsontime(out, trim ? &report.keptend : &report.reportedend);
        out += '}';
    } else {
        out += "null";
    }

    jsonfield(out, "warnings");
    jsontexts(out, reporter.warnings);
    // Left out when zero, so a reader must take a missing field as none.
    if (reporter.warningsmore) {
        jsonfield(out, "warnings_more");
        out += std::to_string(reporter.warningsmore);
    }
    jsonfield(out, "errors");
    jsontexts(out, reporter.errors);
    if (reporter.errorsmore) {
        jsonfield(out, "errors_more");
        out += std::to_string(reporter.errorsmore);
    }

    jsonfield(out, "output");
    if (trim && trim->written && output)
        jsonstring(out, output);
    else
        out += "null";
    jsonfield(out, "status");
    out += std::to_string(run.status);
    jsonfield(out, "ok");
    out += songok(run) ? "true" : "false";
    if (trim) {
        jsonfield(out, "settings_dropped");
        out += std::to_string(trim->settingsdropped);
    }
    // Line breaks inside strings are escaped, so this one is the only one and ends the record.
    out += "}\n";
    return out;
}
