// Ticks to milliseconds and back at the file's division.
#include <gtest/gtest.h>

#include "midibytes.h"
#include "tavro.h"

namespace {

// A reader with a given division and no file.
class Division : public MidiReader {
public:
    explicit Division(int16_t units) { unitsperbeat_ = units; }
};

struct Case {
    int16_t units;
    bool toms;  // tickstoms, else mstoticks
    uint32_t value;
    uint32_t msperbeat;
    uint32_t expected;
};

const Case kCases[] = {
    // Division 480.
    {480, true, 960, 500, 1000},
    {480, true, 100, 500, 100},   // exact 104.17: 500 / 480 truncates first
    {480, true, 500, 100, 100},   // the same call with the arguments swapped
    {480, true, 240, 500, 240},   // exact 250
    {480, true, 4800, 500, 5000},
    {480, true, 479, 300, 0},     // both below the division
    {480, true, 300, 479, 0},
    {480, true, 500, 500, 500},   // equal: msperbeat is divided
    {480, false, 1000, 500, 960},
    {480, false, 250, 500, 240},
    // The last product taken first, then the first quotient taken first.
    {480, false, 65535, 500, 62913},
    {480, false, 65536, 500, 62880},
    // An odd msperbeat cancels nothing: 70001 / 3 truncates to 23333.
    {480, false, 70001, 3, 11199840},
    // Division 96: u halves five times, ms three times, msperbeat to 2.
    {96, false, 1000, 512, 187},
    // An odd division lets ms give the factors up instead, so 65538 ms is
    // multiplied first (exact 49153.5; dividing first would give 49152).
    {3, false, 65538, 4, 49153},
    // Products are taken modulo 2^32.
    {1, true, 0x80000000u, 2, 0},
    {96, false, 0xFFFFFFFFu, 1, 0xFFFFFFA0u},
    // Without a division, and with a zero tempo, there is nothing to divide by.
    {0, true, 960, 500, 0},
    {0, false, 1000, 500, 0},
    {480, false, 1000, 0, 0},
    {480, false, 0, 500, 0},
    {480, false, 0, 512, 0},
};

}  // namespace

TEST(Conversions, ConvertTheExampleCallsWithTheirTruncationsAndOrderOfOperations)
{
    for (const Case& c : kCases) {
        Division reader(c.units);
        const uint32_t got = c.toms ? reader.tickstoms(c.value, c.msperbeat)
                                    : reader.mstoticks(c.value, c.msperbeat);
        EXPECT_EQ(got, c.expected) << (c.toms ? "tickstoms(" : "mstoticks(") << c.value << ", "
                                   << c.msperbeat << ") at division " << c.units;
    }
}

TEST(Conversions, TakeTheDivisionFromTheFileHeader)
{
    // Before the header the division is 0, and both give 0.
    FILE* fp = openbytes(mthd(1, 1, 96) + mtrk(endtrack()));
    {
        MidiReader reader(nullptr, fp);
        EXPECT_EQ(reader.tickstoms(960, 500), 0u);
        EXPECT_EQ(reader.mstoticks(1000, 500), 0u);
        reader.readmode = RM_SKIPEVENTS;
        ASSERT_EQ(reader.read(), 1);
        EXPECT_EQ(reader.tickstoms(960, 500), 5000u);
        EXPECT_EQ(reader.mstoticks(1000, 512), 187u);
    }
    fclose(fp);
}
