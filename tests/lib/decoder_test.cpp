// The event decoder: what a few bytes of one track turn into, operation by
// operation, under each reading mode.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midibytes.h"
#include "recorder.h"

namespace {

// Writes down a failed readevent too, so that a row shows where decoding
// gave up and not only that the read did.
class EventRecorder : public Recorder {
public:
    using Recorder::Recorder;
    // Set by the test that checks how many bytes each event occupied; the others leave it off to
    // keep their expected logs short.
    bool allresults = false;  // every result as "= n", not only failures
    // The base class decodes and logs first, so the result line follows the operations and
    // messages of its event, as in "error unexpected end of file; readevent 0". The result goes
    // back unchanged, and read() acts on it as it would without this class.
    int32_t readevent(int32_t end) override
    {
        int32_t r = Recorder::readevent(end);
        if (allresults)
            add("= %d", r);
        else if (r < 1)
            add("readevent %d", r);
        return r;
    }
};

// Reads the file and gives every line but the header and the track start,
// ending with the result of read(). Long payloads can be cut at " [".
std::string readthrough(const Bytes& file, uint16_t mode, bool replay = false, bool payloads = true)
{
    // Builds a single string out of the log, so that order, missing lines and extra lines are all
    // checked by one comparison.
    FILE* fp = openbytes(file);
    EventRecorder rec(nullptr, fp);
    rec.recordpercent = false;
    rec.replaydefaults = replay;
    // The mode has to be set before read(), since it decides how each event is delivered.
    rec.setmode(mode);
    int result = rec.read();
    fclose(fp);
    std::string t;
    // The line is taken by value because it may be shortened below.
    for (std::string line : rec.log) {
        // rfind with position 0 can only match at the start of the line, which makes it a test for
        // a prefix.
        if (line.rfind("header ", 0) == 0 || line.rfind("trackstart ", 0) == 0)
            continue;
        if (!payloads) {
            // Turns "sysex 1023 [00 00 ..." into "sysex 1023". Events by file position have no
            // bracket and stay as they are.
            size_t cut = line.find(" [");
            if (cut != std::string::npos)
                line.erase(cut);
        }
        t += line + "; ";
    }
    // The result of read() is added after a failure too, so an expected string always states how
    // the read ended.
    return t + "read " + std::to_string(result);
}

// One format 0 file of one track. A declared length other than the actual
// one makes the file end inside the chunk (longer) or leaves bytes after it
// (shorter).
Bytes song(const Bytes& track, int32_t declared = -1)
{
    // Only the number in the chunk head changes; the track bytes are written in full either way. A
    // negative value means the actual size, which leaves 0 usable as a declared length.
    uint32_t length = declared < 0 ? uint32_t(track.size()) : uint32_t(declared);
    return mthd(0, 1, 96) + text("MTrk") + be32(length) + track;
}

// File positions in the rows (largemeta, largesysex, rawlargeevent) count
// from the file start: the track data begins at 22, after the 14 header
// bytes and the 8 of the track chunk's head.

struct Row {
    // Also used as the test's name in gtest, so it must be unique among the rows and made of
    // letters, digits and underscores.
    const char* name;
    // RM_ bits combined with |, or 0 for full decoding. Some rows set two bits to show which one
    // wins: with raw and generic control both set, B3 07 64 arrives as a raw event.
    uint16_t mode;
    // Hex text for hex(). Each event begins with its delta time, so a leading 00 belongs to the
    // time and not to the message.
    const char* track;
    // A std::string and not a literal, because rows() appends the common ending to it.
    std::string expected;
    // The length written in the chunk head, or -1 for the true one. With 5 declared for "00 FF 2F
    // 00   00 F8", the track ends between the last delta and F8. That is why the row expects 1
    // byte of garbage and still sees the clock.
    int32_t declared = -1;
    // Lets the library's default handlers run as well. The bytes B3 00 01 are then logged as
    // "control 3 0 1" where the plain log has "bank 3 1".
    bool replay = false;
};

// gtest finds this function through the namespace of Row, so it has to stay beside the type.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// What the log holds after the last event when nothing failed: the end of the track, the end of
// the read and its result. It begins with a separator so that it can be put directly behind the
// last operation.
const char* const kEnd = "; trackend 1; endofread; read 1";

// Builds the table of single-track cases. In the expected text "time N" is the delta and comes
// before the operation it belongs to. An error that stops decoding is followed by "readevent 0;
// read 0". A pitch bend range is a special case: its three controllers give one "time 0" and one
// operation, but only with the same full status on each, deltas of 0 between them and the
// controllers 65, 64 and 06 in this order. The rows that break one of these conditions expect
// separate events.
std::vector<Row> rows()
{
    // How the positions come about: in "00 F0 03 01 02 F7" the delta, the status and the length
    // take 22 to 24, so the body is at 25 and has 3 bytes. A large meta event is given by its
    // data: after 00 FF 01 04 that is 26, with 4 bytes. Its raw form begins at the type byte
    // instead, at 24, and counts type and length field too, which makes 6. The length is the
    // declared one, even when the file ends before it.
    std::vector<Row> r = {
        // Running status.
        {"RunningStatusCarriesANoteOnIntoANoteOff", 0,
         "00 90 3C 40   00 3C 00   00 FF 2F 00",
         "time 0; noteon 0 60 64; time 0; noteoff 0 60 0; time 0; endoftrack"},
        {"RunningStatusSurvivesMetaSysexAndRealTimeEvents", 0,
         "00 92 3C 40   00 FF 01 01 41   00 3C 00   00 F0 03 01 02 F7   00 3D 40"
         "  00 F8   00 3D 00   00 FF 2F 00",
         "time 0; noteon 2 60 64; time 0; text 1 1 text [41]; time 0; noteoff 2 60 0; "
         "time 0; sysex 3 [01 02 F7]; time 0; noteon 2 61 64; time 0; timingclock; "
         "time 0; noteoff 2 61 0; time 0; endoftrack"},
        {"RunningStatusIsTheLastChannelMessagesStatus", 0,
         "00 80 3C 40   00 3D 40   00 C3 05   00 06   00 FF 2F 00",
         "time 0; noteoff 0 60 64; time 0; noteoff 0 61 64; time 0; program 3 5; "
         "time 0; program 3 6; time 0; endoftrack"},
        {"ADataByteBeforeAnyChannelMessageIsAnIllegalCommand", 0,
         "00 FF 01 01 41   00 3C 40   00 FF 2F 00",
         "time 0; text 1 1 text [41]; time 0; error illegal midi command 3C; readevent 0; read 0"},

        // Data bytes of 0x80 and above: warned about, delivered as read.
        {"NoteBytesOfEightyOrAboveAreWarnedAboutAndDelivered", 0,
         "00 90 80 40   00 80 3C 80   00 90 FF FF   00 FF 2F 00",
         "time 0; warning invalid note value used; noteon 0 128 64; "
         "time 0; warning invalid note velocity used; noteoff 0 60 128; "
         "time 0; warning invalid note value used; warning invalid note velocity used; "
         "noteon 0 255 255; time 0; endoftrack"},
        {"ControlValuesAndProgramsAreCheckedButNotControllerNumbers", 0,
         "00 B0 07 80   00 B0 80 10   00 C0 80   00 FF 2F 00",
         "time 0; warning invalid control value used; volume 0 128; time 0; control 0 128 16; "
         "time 0; warning invalid program used; program 0 128; time 0; endoftrack"},
        {"PressureAndPitchBendBytesAreNotChecked", 0,
         "00 A1 80 FF   00 D1 90   00 E1 00 40   00 E1 7F 7F   00 FF 2F 00",
         "time 0; polyaftertouch 1 128 255; time 0; channelpressure 1 144; "
         "time 0; pitchbend 1 8192; time 0; pitchbend 1 16383; time 0; endoftrack"},
        {"ValueWarningsComeWithRawDeliveryToo", RM_RAWNOTES | RM_RAWCONTROL | RM_RAWPROGRAM,
         "00 90 80 40   00 B0 07 80   00 C0 80   00 FF 2F 00",
         "time 0; warning invalid note value used; rawevent 90 2 [80 40]; "
         "time 0; warning invalid control value used; rawevent B0 2 [07 80]; "
         "time 0; warning invalid program used; rawevent C0 1 [80]; time 0; endoftrack"},

        // Channel messages, decoded and raw.
        {"EveryChannelMessageIsDecoded", 0,
         "00 8F 3C 10   00 9F 3C 20   00 AF 3C 30   00 BF 07 40   00 CF 05   00 DF 50"
         "  00 EF 01 02   00 9F 3C 00   00 FF 2F 00",
         "time 0; noteoff 15 60 16; time 0; noteon 15 60 32; time 0; polyaftertouch 15 60 48; "
         "time 0; volume 15 64; time 0; program 15 5; time 0; channelpressure 15 80; "
         "time 0; pitchbend 15 257; time 0; noteoff 15 60 0; time 0; endoftrack"},
        {"PolyPressureAndPitchBendGoRawOnTheirOwnBits", RM_RAWPOLYPRESSURE | RM_RAWPITCHBEND,
         "00 8F 3C 10   00 9F 3C 20   00 AF 3C 30   00 BF 07 40   00 CF 05   00 DF 50"
         "  00 EF 01 02   00 FF 2F 00",
         "time 0; noteoff 15 60 16; time 0; noteon 15 60 32; time 0; rawevent AF 2 [3C 30]; "
         "time 0; volume 15 64; time 0; program 15 5; time 0; channelpressure 15 80; "
         "time 0; rawevent EF 2 [01 02]; time 0; endoftrack"},
        {"NotesControlProgramAndPressureGoRawOnTheirOwnBits",
         RM_RAWNOTES | RM_RAWCONTROL | RM_RAWPROGRAM | RM_RAWCHANNELPRESSURE,
         "00 8F 3C 10   00 9F 3C 20   00 AF 3C 30   00 BF 07 40   00 CF 05   00 DF 50"
         "  00 EF 01 02   00 FF 2F 00",
         "time 0; rawevent 8F 2 [3C 10]; time 0; rawevent 9F 2 [3C 20]; "
         "time 0; polyaftertouch 15 60 48; time 0; rawevent BF 2 [07 40]; "
         "time 0; rawevent CF 1 [05]; time 0; rawevent DF 1 [50]; time 0; pitchbend 15 257; "
         "time 0; endoftrack"},
        {"RawNotesKeepTheirOwnStatusUnderRunningStatus", RM_RAWNOTES,
         "00 95 3C 40   00 3C 00   00 85 3C 10   00 FF 2F 00",
         "time 0; rawevent 95 2 [3C 40]; time 0; rawevent 95 2 [3C 00]; "
         "time 0; rawevent 85 2 [3C 10]; time 0; endoftrack"},

        // Control change dispatch.
        {"EachControllerReachesItsOwnOperation", 0,
         "00 B3 00 01  00 01 02  00 02 03  00 04 04  00 05 05  00 06 06  00 07 07  00 0A 08"
         "  00 0B 09  00 20 0A  00 40 0B  00 5B 0C  00 5D 0D  00 60 0E  00 61 0F  00 64 10"
         "  00 65 11  00 03 12  00 7F 13  00 FF 2F 00",
         "time 0; bank 3 1; time 0; modulation 3 2; time 0; breath 3 3; time 0; foot 3 4; "
         "time 0; portamento 3 5; time 0; dataentry 3 6; time 0; volume 3 7; time 0; pan 3 8; "
         "time 0; expression 3 9; time 0; banklsb 3 10; time 0; sustain 3 11; "
         "time 0; reverb 3 12; time 0; chorus 3 13; time 0; dataincrement 3 14; "
         "time 0; datadecrement 3 15; time 0; rpnlsb 3 16; time 0; rpnmsb 3 17; "
         "time 0; control 3 3 18; time 0; control 3 127 19; time 0; endoftrack"},
        {"TheControllerDefaultsForwardToControl", 0,
         "00 B3 00 01  00 01 02  00 02 03  00 04 04  00 05 05  00 06 06  00 07 07  00 0A 08"
         "  00 0B 09  00 20 0A  00 40 0B  00 5B 0C  00 5D 0D  00 60 0E  00 61 0F  00 64 10"
         "  00 65 11  00 FF 2F 00",
         "time 0; control 3 0 1; time 0; control 3 1 2; time 0; control 3 2 3; "
         "time 0; control 3 4 4; time 0; control 3 5 5; time 0; control 3 6 6; "
         "time 0; control 3 7 7; time 0; control 3 10 8; time 0; control 3 11 9; "
         "time 0; control 3 32 10; time 0; control 3 64 11; time 0; control 3 91 12; "
         "time 0; control 3 93 13; time 0; control 3 96 14; time 0; control 3 97 15; "
         "time 0; control 3 100 16; time 0; control 3 101 17; time 0; endoftrack",
         -1, true},
        {"GenericControlCallsControlForEveryController", RM_CONTROLGENERIC,
         "00 B3 00 01   00 07 07   00 40 0B   00 65 11   00 FF 2F 00",
         "time 0; control 3 0 1; time 0; control 3 7 7; time 0; control 3 64 11; "
         "time 0; control 3 101 17; time 0; endoftrack"},
        {"RawControlWinsOverGenericControl", RM_RAWCONTROL | RM_CONTROLGENERIC,
         "00 B3 07 64   00 FF 2F 00",
         "time 0; rawevent B3 2 [07 64]; time 0; endoftrack"},

        // The pitch bend range pattern.
        {"APitchBendRangeWrittenInFullIsOneOperation", 0,
         "00 B0 65 00   00 B0 64 00   00 B0 06 0C   00 FF 2F 00",
         "time 0; pitchbendrange 0 12; time 0; endoftrack"},
        {"ThePitchBendRangeDefaultReplaysTheThreeControllers", 0,
         "00 B5 65 00   00 B5 64 00   00 B5 06 02   00 FF 2F 00",
         "time 0; pitchbendrange 5 2; control 5 101 0; time 0; control 5 100 0; time 0; "
         "control 5 6 2; time 0; endoftrack",
         -1, true},
        {"UnderRunningStatusThePitchBendRangeStaysThreeEvents", 0,
         "00 B0 65 00   00 64 00   00 06 0C   00 FF 2F 00",
         "time 0; rpnmsb 0 0; time 0; rpnlsb 0 0; time 0; dataentry 0 12; time 0; endoftrack"},
        {"AnotherRegisteredParameterIsNoPitchBendRange", 0,
         "00 B0 65 01   00 B0 64 00   00 B0 06 0C   00 FF 2F 00",
         "time 0; rpnmsb 0 1; time 0; rpnlsb 0 0; time 0; dataentry 0 12; time 0; endoftrack"},
        {"GenericControlSeesNoPitchBendRange", RM_CONTROLGENERIC,
         "00 B0 65 00   00 B0 64 00   00 B0 06 0C   00 FF 2F 00",
         "time 0; control 0 101 0; time 0; control 0 100 0; time 0; control 0 6 12; "
         "time 0; endoftrack"},
        {"RawControlSeesNoPitchBendRange", RM_RAWCONTROL,
         "00 B0 65 00   00 B0 64 00   00 B0 06 0C   00 FF 2F 00",
         "time 0; rawevent B0 2 [65 00]; time 0; rawevent B0 2 [64 00]; "
         "time 0; rawevent B0 2 [06 0C]; time 0; endoftrack"},
        {"APitchBendRangeNeedsOneStatusZeroDeltasAndController6", 0,
         "00 B1 65 00   00 B0 64 00   00 B1 06 0C"
         "  00 B4 65 00   00 B4 64 00   00 B0 06 0C"
         "  00 B2 65 00   01 B2 64 00   00 B2 06 0C"
         "  00 B3 65 00   00 B3 64 00   00 B3 26 0C   00 FF 2F 00",
         "time 0; rpnmsb 1 0; time 0; rpnlsb 0 0; time 0; dataentry 1 12; "
         "time 0; rpnmsb 4 0; time 0; rpnlsb 4 0; time 0; dataentry 0 12; "
         "time 0; rpnmsb 2 0; time 1; rpnlsb 2 0; time 0; dataentry 2 12; "
         "time 0; rpnmsb 3 0; time 0; rpnlsb 3 0; time 0; control 3 38 12; time 0; endoftrack"},
        {"APitchBendRangeCutShortIsDecodedEventByEvent", 0,
         "00 B0 65 00   00 B0 64 00   00 B0 06",
         "time 0; rpnmsb 0 0; time 0; rpnlsb 0 0; time 0; error unexpected end of file; "
         "readevent 0; read 0"},

        // System exclusive.
        {"TheGeneralMidiOnBodyIsRecognisedAfterF0AndF7", 0,
         "00 F0 05 7E 7F 09 01 F7   00 F7 05 7E 7F 09 01 F7   00 FF 2F 00",
         "time 0; gmon; time 0; gmon; time 0; endoftrack"},
        {"AnUnmatchedBodyIsPlainSysex", 0,
         "00 F0 05 7E 10 09 01 F7   00 F0 05 7E 7E 09 01 F7   00 F0 06 7E 7F 09 01 00 F7"
         "  00 F0 04 7E 7F 09 F7   00 FF 2F 00",
         "time 0; sysex 5 [7E 10 09 01 F7]; time 0; sysex 5 [7E 7E 09 01 F7]; "
         "time 0; sysex 6 [7E 7F 09 01 00 F7]; "
         "time 0; sysex 4 [7E 7F 09 F7]; time 0; endoftrack"},
        {"PlainSysexIsNotComparedWithTheStoredBodies", RM_SYSEXPLAIN,
         "00 F0 05 7E 7F 09 01 F7   00 FF 2F 00",
         "time 0; sysex 5 [7E 7F 09 01 F7]; time 0; endoftrack"},
        {"RawSystemAloneStillComparesSysexBodies", RM_RAWSYSTEM,
         "00 F0 05 7E 7F 09 01 F7   00 F0 03 01 02 F7   00 FF 2F 00",
         "time 0; gmon; time 0; sysex 3 [01 02 F7]; time 0; rawevent FF 2 [2F 00]"},
        {"PlainRawSysexIsRawWithStatusF0EvenAfterF7", RM_SYSEXPLAIN | RM_RAWSYSTEM,
         "00 F7 03 01 02 F7   00 F0 05 7E 7F 09 01 F7   00 FF 2F 00",
         "time 0; rawevent F0 3 [01 02 F7]; time 0; rawevent F0 5 [7E 7F 09 01 F7]; "
         "time 0; rawevent FF 2 [2F 00]"},
        {"ABodyAsLongAsTheDataLeftIsALargeSysex", 0,
         "00 F0 03 01 02 F7",
         "time 0; largesysex file 25 3"},
        {"ABodyAsLongAsTheDataLeftIsRawAndLargeUnderRawSystem", RM_RAWSYSTEM,
         "00 F0 03 01 02 F7",
         "time 0; rawlargeevent F0 file 25 3"},
        {"ABodyOneByteShortOfTheDataEndGoesThroughTheWindow", 0,
         "00 F0 03 01 02 F7   99",
         "time 0; sysex 3 [01 02 F7]", 6},
        {"AWrongLengthFieldIsSearchedFromTheByteAfterTheStatus", 0,
         "00 F0 05 7E 7F 09 01 02 03 F7   00 FF 2F 00",
         "time 0; sysex 8 [05 7E 7F 09 01 02 03 F7]; time 0; endoftrack"},
        {"AMissingLengthFieldIsSearchedAndTheBodyStillRecognised", 0,
         "00 F0 7E 7F 09 01 F7   00 FF 2F 00",
         "time 0; gmon; time 0; endoftrack"},
        {"ALengthOfZeroIsNeverTrusted", 0,
         "00 F0 00 F7   00 FF 2F 00",
         "time 0; sysex 2 [00 F7]; time 0; endoftrack"},
        {"NoF7BeforeTheTrackEndsIsAnError", 0,
         "00 F0 03 01 02 03   00 FF 2F 00   F7",
         "time 0; error end of sysex not found; readevent 0; read 0", 10},
        {"ASysexCutByTheEndOfTheFileIsAnError", 0,
         "00 F0 05 01 02",
         "time 0; error unexpected end of file; error end of sysex not found; readevent 0; read 0",
         20},

        // System common and real-time.
        {"SystemCommonAndRealTimeMessagesAreDecoded", 0,
         "00 F2 01 02   00 F3 05   00 F6   00 F8   00 FA   00 FB   00 FC   00 FE   00 FF 2F 00",
         "time 0; songposition 257; time 0; songselect 5; time 0; tunerequest; "
         "time 0; timingclock; time 0; startsong; time 0; continuesong; time 0; stopsong; "
         "time 0; activesensing; time 0; endoftrack"},
        {"SystemCommonAndRealTimeMessagesGoRawUnderRawSystem", RM_RAWSYSTEM,
         "00 F2 01 02   00 F3 05   00 F6   00 F8   00 FA   00 FB   00 FC   00 FE   00 FF 2F 00",
         "time 0; rawevent F2 2 [01 02]; time 0; rawevent F3 1 [05]; time 0; rawevent F6 0 [null]; "
         "time 0; rawevent F8 0 [null]; time 0; rawevent FA 0 [null]; time 0; rawevent FB 0 [null]; "
         "time 0; rawevent FC 0 [null]; time 0; rawevent FE 0 [null]; time 0; rawevent FF 2 [2F 00]"},
        {"ASongPositionCutByTheEndOfTheFileIsAnError", 0,
         "00 F2 01",
         "time 0; error unexpected end of file; readevent 0; read 0", 8},

        // Meta events.
        {"TimeSignaturesGiveTheDenominatorAsAPowerOfTwo", 0,
         "00 FF 58 04 06 03 18 08   00 FF 58 04 04 0E 18 08   00 FF 58 04 04 0F 18 08"
         "  00 FF 58 04 04 FF 18 08   00 FF 58 03 04 02 18   00 FF 2F 00",
         "time 0; timesig 6 8 24 8; time 0; timesig 4 16384 24 8; time 0; timesig 4 0 24 8; "
         "time 0; timesig 4 0 24 8; time 0; meta 58 3 [04 02 18]; time 0; endoftrack"},
        {"KeySignaturesOutOfRangeGoToMeta", 0,
         "00 FF 59 02 F9 01   00 FF 59 02 07 00   00 FF 59 02 08 00   00 FF 59 02 F8 00"
         "  00 FF 59 02 00 02   00 FF 59 02 00 FF   00 FF 59 01 00   00 FF 2F 00",
         "time 0; keysig -7 1; time 0; keysig 7 0; time 0; meta 59 2 [08 00]; "
         "time 0; meta 59 2 [F8 00]; time 0; meta 59 2 [00 02]; time 0; meta 59 2 [00 FF]; "
         "time 0; meta 59 1 [00]; time 0; endoftrack"},
        {"ATempoTakesThreeBytesAndTheNextEventFollowsItsDeclaredLength", 0,
         "00 FF 51 04 07 A1 20 00   00 FF 51 02 07 A1   00 FF 2F 00",
         "time 0; tempo 500000; time 0; tempo 499968; time 0; endoftrack"},
        {"ShortMetaTypesCheckTheirLength", 0,
         "00 FF 00 02 01 02   00 FF 00 01 05   00 FF 20 01 1F   00 FF 20 02 00 01"
         "  00 FF 21 01 02   00 FF 21 00   00 FF 54 05 61 02 03 04 05   00 FF 54 04 61 02 03 04"
         "  00 FF 2F 00",
         "time 0; sequencenumber 258; time 0; meta 00 1 [05]; time 0; channelprefix 31; "
         "time 0; meta 20 2 [00 01]; time 0; port 2; time 0; meta 21 0 []; "
         "time 0; smpteoffset 3 1 2 3 4 5; time 0; meta 54 4 [61 02 03 04]; time 0; endoftrack"},
        {"UnknownMetaTypesGoToMeta", 0,
         "00 FF 7F 03 01 02 03   00 FF 30 00   00 FF 2F 00",
         "time 0; meta 7F 3 [01 02 03]; time 0; meta 30 0 []; time 0; endoftrack"},
        {"GenericMetaTakesEveryTypeButEndOfTrack", RM_METAGENERIC,
         "00 FF 51 03 07 A1 20   00 FF 58 04 06 03 18 08   00 FF 01 01 41   00 FF 2F 00",
         "time 0; meta 51 3 [07 A1 20]; time 0; meta 58 4 [06 03 18 08]; time 0; meta 01 1 [41]; "
         "time 0; endoftrack"},
        {"RawSystemDeliversEveryMetaEventWithItsHead", RM_RAWSYSTEM,
         "00 FF 03 05 48 65 6C 6C 6F   00 FF 51 03 07 A1 20   00 FF 01 80 02 41 42   00 FF 2F 00",
         "time 0; rawevent FF 7 [03 05 48 65 6C 6C 6F]; time 0; rawevent FF 5 [51 03 07 A1 20]; "
         "time 0; rawevent FF 5 [01 80 02 41 42]; time 0; rawevent FF 2 [2F 00]"},
        {"RawSystemWinsOverGenericMeta", RM_RAWSYSTEM | RM_METAGENERIC,
         "00 FF 01 01 41   00 FF 2F 00",
         "time 0; rawevent FF 3 [01 01 41]; time 0; rawevent FF 2 [2F 00]"},
        {"AMetaEventEndingAtTheDataEndIsDeliveredWhole", 0,
         "00 FF 01 03 41 42 43",
         "time 0; text 1 3 text [41 42 43]"},
        {"AMetaEventEndingAtTheDataEndIsLargeUnderGenericMeta", RM_METAGENERIC,
         "00 FF 01 03 41 42 43",
         "time 0; largemeta 01 file 26 3"},
        {"AMetaEventEndingAtTheDataEndIsRawUnderRawSystem", RM_RAWSYSTEM,
         "00 FF 01 03 41 42 43",
         "time 0; rawevent FF 5 [01 03 41 42 43]"},
        {"AMetaEventRunningPastTheDataIsLargeAndReportsTheCut", 0,
         "00 FF 01 04 41 42 43",
         "time 0; largemeta 01 file 26 4; error unexpected end of file; read 0"},
        {"AMetaEventRunningPastTheDataIsRawAndLargeUnderRawSystemAndReportsTheCut", RM_RAWSYSTEM,
         "00 FF 01 04 41 42 43",
         "time 0; rawlargeevent FF file 24 6; error unexpected end of file; read 0"},
        {"AnEndOfTrackRunningPastTheDataIsALargeMetaNotAnEnd", 0,
         "00 FF 2F 05 01 02",
         "time 0; largemeta 2F file 26 5"},
        {"ATempoWhoseThreeBytesRunPastTheDataDeliversNothing", 0,
         "00 FF 51 03 07",
         "time 0; error unexpected end of file; readevent 0; read 0"},
        {"ATempoOfGeneralMetaRunningPastTheDataIsALargeMetaAndReportsTheCut", RM_METAGENERIC,
         "00 FF 51 03 07",
         "time 0; largemeta 51 file 26 3; error unexpected end of file; read 0"},
        {"GarbageAfterEndOfTrackIsWarnedAboutAndDecoded", 0,
         "00 FF 2F 00   00 90 3C 40   00 F8",
         "time 0; warning 6 bytes garbage at end of track 1; endoftrack; "
         "time 0; noteon 0 60 64; time 0; timingclock"},
        {"AByteOfGarbageIsCountedAndAnEventPastTheTrackEndIsDecoded", 0,
         "00 FF 2F 00   00 F8",
         "time 0; warning 1 bytes garbage at end of track 1; endoftrack; time 0; timingclock", 5},
        {"RawSystemGivesNoGarbageWarning", RM_RAWSYSTEM,
         "00 FF 2F 00   00 F8",
         "time 0; rawevent FF 2 [2F 00]; time 0; rawevent F8 0 [null]"},

        // Meta events cut by the end of the file deliver nothing.
        {"AMetaEventCutBeforeItsTypeDeliversNothing", 0,
         "00 FF",
         "time 0; error unexpected end of file; readevent 0; read 0", 16},
        {"AMetaEventCutAfterItsTypeDeliversNothing", 0,
         "00 FF 51",
         "time 0; error unexpected end of file; error unexpected end of file; readevent 0; read 0",
         16},
        {"AMetaEventCutInsideItsLengthFieldDeliversNothing", 0,
         "00 FF 01 81",
         "time 0; error unexpected end of file; error unexpected end of file; readevent 0; read 0",
         16},
        {"ATempoCutAfterOneDataByteDeliversNothing", 0,
         "00 FF 51 01 07",
         "time 0; error unexpected end of file; readevent 0; read 0", 16},
    };
    // A row that reads to its end finishes with the track and the read.
    for (Row& row : r)
        if (row.expected.find("read 0") == std::string::npos)
            row.expected += kEnd;
    // A new row that fails must spell out its whole ending, including "read 0". One that succeeds
    // stops at its last operation, since adding the ending by hand would double it.
    return r;
}

// Needs no state of its own; it only ties the tests below to Row as their parameter type.
class DecoderRows : public ::testing::TestWithParam<Row> {};

// Runs once for each row. Every run builds its own file and reader, so no running status or error
// carries over from one row to the next.
TEST_P(DecoderRows, GiveExactlyTheseOperations)
{
    const Row& row = GetParam();
    // Payloads stay in the log here, so the rows check the delivered bytes as well as their
    // number.
    EXPECT_EQ(readthrough(song(hex(row.track), row.declared), row.mode, row.replay),
              row.expected)
        << "track: " << row.track;
}

// The last argument names each test after its row. By default gtest would number them, and the
// numbers would shift whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Decoder, DecoderRows, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The note-on first puts 90 in force as running status. A decoder that took any unknown byte as
// data would then read F1 00 as another note; instead the read must stop with the offending byte
// in the message.
TEST(Decoder, RefusesEveryUndefinedStatusByteEvenUnderRunningStatus)
{
    for (const char* status : {"F1", "F4", "F5", "F9", "FD"}) {
        // The 00 and the end of track behind the status must not appear in the log, which shows
        // that decoding does not resume after the error.
        std::string track = std::string("00 90 3C 40  00 ") + status + " 00 FF 2F 00";
        EXPECT_EQ(readthrough(song(hex(track.c_str())), 0),
                  std::string("time 0; noteon 0 60 64; time 0; error unexpected command byte ") +
                      status + "; readevent 0; read 0");
    }
}

TEST(Decoder, GivesEveryTextTypeItsKindName)
{
    // Indexed by type - 1, so the order of the names matters. Types 8 to 15 are still delivered as
    // text but without a kind, which the recorder logs as "null".
    const char* kinds[] = {"text", "copyright", "trackname", "instrument", "lyric", "marker",
                           "cuepoint"};
    Bytes track;
    std::string expected;
    for (int type = 1; type <= 15; ++type) {
        // The last data byte depends on the type, so a payload delivered with the wrong event
        // would be noticed. Type 3 gives 00 FF 03 02 40 43 and must log "text 3 2 trackname [40
        // 43]".
        track += hex("00 FF") + Bytes{uint8_t(type), 2, 0x40, uint8_t(0x40 + type)};
        // The longest line, the one for "instrument", has 37 characters, so nothing is cut off.
        char line[64];
        snprintf(line, sizeof line, "time 0; text %d 2 %s [40 %02X]; ", type,
                 type <= 7 ? kinds[type - 1] : "null", 0x40 + type);
        expected += line;
    }
    track += endtrack();
    // All fifteen events sit in one track, so the test also shows that each one ends where the
    // next begins.
    EXPECT_EQ(readthrough(song(track), 0), expected + "time 0; endoftrack" + kEnd);
}

// The GS and XG bodies carry a device number in their second byte; only
// its upper four bits are compared.
TEST(Decoder, RecognisesRolandAndYamahaBodiesForDeviceNumbers10To1F)
{
    struct Body {
        // The text starts with the length byte of the event (0A or 08), which counts everything
        // after it including F7.
        const char* bytes;  // with XX for the device number
        const char* operation;
    };
    const Body bodies[] = {
        {"0A 41 XX 42 12 40 00 7F 00 41 F7", "gsreset"},
        {"0A 41 XX 42 12 40 00 7F 7F 42 F7", "gsexit"},
        {"08 43 XX 4C 00 00 7E 00 F7", "xgon"},
    };
    for (const Body& body : bodies) {
        // Covers the sixteen numbers that must match and sixteen on either side of them, so both
        // edges, 0F to 10 and 1F to 20, are checked.
        for (int device = 0x00; device <= 0x2F; ++device) {
            std::string bytes = body.bytes;
            // Room for two hex digits and the terminating zero.
            char hexdevice[3];
            snprintf(hexdevice, sizeof hexdevice, "%02X", device);
            // The placeholder and the number both have two characters, so the spacing of the hex
            // text and the length byte stay right.
            bytes.replace(bytes.find("XX"), 2, hexdevice);
            Bytes event = hex(bytes.c_str());
            std::string expected;
            // These are the values whose upper four bits are 1, the same as in the stored bodies.
            // The lower four may be anything.
            if (device >= 0x10 && device <= 0x1F) {
                expected = body.operation;
            } else {
                // Without its leading length byte.
                Bytes sent;
                // The recorder logs the body without its length, so the expected text drops that
                // byte. For device 20 the reset body gives "sysex 10 [41 20 42 12 40 00 7F 00 41
                // F7]".
                sent.v.assign(event.v.begin() + 1, event.v.end());
                expected = "sysex " + std::to_string(sent.size()) + " [" + tohex(sent) + "]";
            }
            EXPECT_EQ(readthrough(song(hex("00 F0") + event + endtrack()), 0),
                      "time 0; " + expected + "; time 0; endoftrack" + kEnd)
                << body.operation << " device " << hexdevice;
        }
    }
}

TEST(Decoder, SysexMatchComparesFromTheSecondByteOfAPatternWithF0)
{
    // The pattern comes first, then the body and its size. A body from a file has no F0, because
    // that is the event's status byte, so the F0 of a pattern is passed over and both spellings
    // match the same 5 bytes.
    const uint8_t withf0[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const uint8_t gm[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const uint8_t gs[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const uint8_t gs1f[] = {0x41, 0x1F, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const uint8_t gs20[] = {0x41, 0x20, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    EXPECT_TRUE(MidiReader::sysexmatch(withf0, gm, 5));
    EXPECT_TRUE(MidiReader::sysexmatch(gm, gm, 5));
    // The size must fit exactly: 4 leaves out the closing F7, and 6 is more than the pattern has.
    // Neither counts as a match.
    EXPECT_FALSE(MidiReader::sysexmatch(gm, gm, 4));
    EXPECT_FALSE(MidiReader::sysexmatch(gm, gm, 6));
    // 10 and 1F share their upper four bits and match; 20 in the next line does not, although it
    // differs from 10 in a single digit just as 1F does.
    EXPECT_TRUE(MidiReader::sysexmatch(gs, gs1f, 10));
    EXPECT_FALSE(MidiReader::sysexmatch(gs, gs20, 10));
}

// The window is 1024 bytes: a body or meta event of that size is handed
// over by position, one byte less goes through the window.
TEST(Decoder, HandsOverEventsAsLongAsTheWindowByPosition)
{
    // The expected text carries no payloads, because the loop below has them cut off.
    struct Case {
        uint16_t mode;
        Bytes track;
        const char* expected;
    };
    // The length field has 7 bits per byte: 87 7F is 7 * 128 + 127 = 1023, and 88 00 is 8 * 128 =
    // 1024. In a sysex body the closing F7 is counted, hence one filler byte less than the length.
    Bytes body1023 = hex("87 7F") + repeat(0x00, 1022) + hex("F7");
    Bytes body1024 = hex("88 00") + repeat(0x00, 1023) + hex("F7");
    Bytes text1024 = hex("88 00") + repeat(0x41, 1024);
    Bytes text1023 = hex("87 7F") + repeat(0x41, 1023);
    Bytes text1025 = hex("88 01") + repeat(0x41, 1025);
    // The limit depends on how an event is delivered. A sysex body or a generic meta event goes by
    // position from 1024 bytes on, decoded text only from 1025. A raw meta event also counts its
    // type byte and length field: 1 + 2 + 1021 = 1024 still fits, while 1 + 2 + 1023 = 1026 does
    // not. The positions follow from the start at 22: a sysex body lies behind 00 F0 88 00, at 26,
    // and meta data behind one byte more, at 27.
    const Case cases[] = {
        {0, hex("00 F0") + body1023 + endtrack(), "time 0; sysex 1023; time 0; endoftrack"},
        {0, hex("00 F0") + body1024 + endtrack(), "time 0; largesysex file 26 1024; time 0; endoftrack"},
        {RM_RAWSYSTEM, hex("00 F0") + body1024 + endtrack(),
         "time 0; rawlargeevent F0 file 26 1024; time 0; rawevent FF 2"},
        {0, hex("00 FF 01") + text1024 + endtrack(), "time 0; text 1 1024 text; time 0; endoftrack"},
        {0, hex("00 FF 01") + text1025 + endtrack(), "time 0; largemeta 01 file 27 1025; time 0; endoftrack"},
        {RM_METAGENERIC, hex("00 FF 01") + text1023 + endtrack(),
         "time 0; meta 01 1023; time 0; endoftrack"},
        {RM_METAGENERIC, hex("00 FF 01") + text1024 + endtrack(),
         "time 0; largemeta 01 file 27 1024; time 0; endoftrack"},
        {RM_RAWSYSTEM, hex("00 FF 01") + text1023 + endtrack(),
         "time 0; rawlargeevent FF file 24 1026; time 0; rawevent FF 2"},
        {RM_RAWSYSTEM, hex("00 FF 01 87 7C") + repeat(0x41, 1020) + endtrack(),
         "time 0; rawevent FF 1023; time 0; rawevent FF 2"},
        {RM_RAWSYSTEM, hex("00 FF 01 87 7D") + repeat(0x41, 1021) + endtrack(),
         "time 0; rawevent FF 1024; time 0; rawevent FF 2"},
    };
    for (const Case& c : cases) {
        // The last argument removes the payloads, which would otherwise put a thousand hex bytes
        // into each comparison and each failure message.
        EXPECT_EQ(readthrough(song(c.track), c.mode, false, false), c.expected + std::string(kEnd))
            << "mode " << c.mode << ", " << c.track.size() << " bytes";
    }
}

// The count starts at the status byte, or at the first data byte under running status, and leaves
// out the delta in front of the event. Deltas inside a pitch bend range do count: 3 + 1 + 3 + 1 +
// 3 = 11.
TEST(Decoder, ReturnsTheBytesEachEventOccupied)
{
    // The tempo shows that the declared length decides and not the three bytes used: FF 51 04 and
    // four data bytes make 7. The text takes FF 01, two length bytes and 128 characters, which
    // makes 132.
    FILE* fp = openbytes(song(hex(
        "00 90 3C 40                            # 3\n"
        "00 3C 00                               # 2: running status\n"
        "00 B0 65 00  00 B0 64 00  00 B0 06 0C  # 11: pitch bend range\n"
        "00 F0 05 7E 7F 09 01 F7                # 7\n"
        "00 F0 7E 7F 09 01 F7                   # 6: searched body\n"
        "00 FF 51 04 07 A1 20 00                # 7\n"
        "00 F8                                  # 1\n"
        "00 FF 01 81 00                         # 132 with the text: two-byte length\n") +
        repeat(0x41, 128) + endtrack()));     // 3
    EventRecorder rec(nullptr, fp);
    rec.recordpercent = false;
    // Successful events normally leave no result line, so without this the list collected below
    // would be empty.
    rec.allresults = true;
    EXPECT_EQ(rec.read(), 1);
    fclose(fp);
    std::vector<std::string> results;
    // Result lines are the ones that begin with '='; the operations and times between them are of
    // no interest here.
    for (const std::string& line : rec.log)
        if (line[0] == '=')
            results.push_back(line);
    EXPECT_EQ(results, (std::vector<std::string>{"= 3", "= 2", "= 11", "= 7", "= 6", "= 7", "= 1",
                                                 "= 132", "= 3"}));
}

// The first track ends exactly at its end of track and must give no warning, although a whole
// chunk follows it in the file. The second has 00 F8 left over, so the count is 2 and the warning
// names track 2.
TEST(Decoder, CountsGarbageInTheTrackItFollows)
{
    Bytes file = mthd(1, 2, 96) + mtrk(endtrack()) + mtrk(hex("00 FF 2F 00  00 F8"));
    EXPECT_EQ(readthrough(file, 0),
              "time 0; endoftrack; trackend 1; time 0; warning 2 bytes garbage at end of track 2; "
              "endoftrack; time 0; timingclock; trackend 2; endofread; read 1");
}

// A reader whose stop flag is already set, as a handler's error leaves it.
class FailingReader : public MidiReader {
public:
    using MidiReader::MidiReader;
    // Gives the test the reader's position, which it needs to show that no byte was consumed.
    int32_t at() const { return readpos_; }
    // Sets the flag directly, so no error has to be provoked first, which would move the position
    // and leave other traces.
    void fail() { failed_ = true; }
    int events = 0;
    // Counts the one kind of event that the bytes in the test below would produce.
    void noteon(int16_t, int16_t, int16_t) override { ++events; }
};

TEST(Decoder, DoesNothingOnceTheReaderHasFailed)
{
    // A bare note-on without header, track or delta, because readevent() is called directly and
    // starts at the status byte.
    FILE* fp = openbytes(hex("90 3C 40"));
    FailingReader reader(nullptr, fp);
    reader.fail();
    // The 3 covers the whole event, so the bytes themselves give no reason to refuse it. A result
    // of 0 can only come from the flag.
    EXPECT_EQ(reader.readevent(3), 0);
    // A position still at 0 means the flag is looked at before the status byte is read, not only
    // before the event is delivered.
    EXPECT_EQ(reader.at(), 0);
    EXPECT_EQ(reader.events, 0);
    fclose(fp);
}

}  // namespace
