// Names of programs, drum kits, drum notes and pitches.
#include <gtest/gtest.h>

#include <string>

#include "tavro.h"

namespace {

enum Function { PROGRAM, DRUM, NOTE };

struct Case {
    Function function;
    int16_t value;
    int16_t channel;  // programname only
    const char* expected;
};

std::string call(const Case& c)
{
    switch (c.function) {
    case PROGRAM:
        return programname(c.value, c.channel);
    case DRUM:
        return drumname(c.value);
    case NOTE:
        return notename(c.value);
    }
    return "";
}

const Case kCases[] = {
    // The program table's ends, on channels other than 9.
    {PROGRAM, 0, 0, "Piano"},
    {PROGRAM, 127, 15, "GunShot"},
    // Outside the table: the number itself, the widest one included.
    {PROGRAM, 128, 0, "128"},
    {PROGRAM, -1, 0, "-1"},
    {PROGRAM, -32768, 4, "-32768"},
    {PROGRAM, 32767, 4, "32767"},
    // Channel 9 knows the eight kits only, whose names are not in program order.
    {PROGRAM, 0, 9, "Dr1"},
    {PROGRAM, 16, 9, "Dr2"},
    {PROGRAM, 25, 9, "Dr3"},
    {PROGRAM, 32, 9, "Dr4"},
    {PROGRAM, 40, 9, "Dr5"},
    {PROGRAM, 64, 9, "Dr6"},
    {PROGRAM, 24, 9, "Dr7"},
    {PROGRAM, 48, 9, "Dr8"},
    {PROGRAM, 1, 9, "1"},
    {PROGRAM, 127, 9, "127"},
    {PROGRAM, 200, 9, "200"},
    {PROGRAM, -32768, 9, "-32768"},
    // Only channel 9 is the percussion channel.
    {PROGRAM, 0, 10, "Piano"},
    {PROGRAM, 24, 8, "ClassicGtr"},
    {PROGRAM, 0, -9, "Piano"},
    // Drum table ends, its shared names, and the numbers around it.
    {DRUM, 35, 0, "Acoustic Bass Drum"},
    {DRUM, 37, 0, "Side Stick"},
    {DRUM, 69, 0, "Cabasa"},
    {DRUM, 82, 0, "Cabasa"},
    {DRUM, 86, 0, "Side Stick"},
    {DRUM, 87, 0, "Taiko Low"},
    {DRUM, 34, 0, "drum 34"},
    {DRUM, 88, 0, "drum 88"},
    {DRUM, 0, 0, "drum 0"},
    {DRUM, 255, 0, "drum 255"},
    // Only the low eight bits count, taken unsigned.
    {DRUM, 291, 0, "Acoustic Bass Drum"},
    {DRUM, 256 + 87, 0, "Taiko Low"},
    {DRUM, -1, 0, "drum 255"},
    {DRUM, -256 + 60, 0, "High Bongo"},
    {DRUM, -32768, 0, "drum 0"},
    // Pitches: sharps only, octave -1 for the lowest notes.
    {NOTE, 0, 0, "c-1"},
    {NOTE, 11, 0, "b-1"},
    {NOTE, 12, 0, "c0"},
    {NOTE, 60, 0, "c4"},
    {NOTE, 61, 0, "c#4"},
    {NOTE, 69, 0, "a4"},
    {NOTE, 70, 0, "a#4"},
    {NOTE, 127, 0, "g9"},
    {NOTE, 255, 0, "d#20"},
    {NOTE, 256 + 60, 0, "c4"},
    {NOTE, -1, 0, "d#20"},
};

}  // namespace

TEST(Names, NameEveryNumberAsTheTablesAndTheFormatsSay)
{
    for (const Case& c : kCases) {
        const char* function = c.function == PROGRAM ? "programname" : c.function == DRUM ? "drumname" : "notename";
        EXPECT_EQ(call(c), c.expected) << function << "(" << c.value << ", " << c.channel << ")";
    }
}

TEST(Names, GiveEveryEntryOfTheProgramAndDrumTables)
{
    // One typo or one shifted entry is enough to name an instrument wrongly,
    // so the whole vocabulary is checked, eight programs a line.
    const char* const programs =
        "Piano BritePiano HammerPiano HonkeyTonk NewTines DigiPiano Harpsicord Clav "
        "Celesta Glocken MusicBox Vibes Marimba Xylophon Tubular Santur "
        "FullOrgan PercOrgan BX-3Organ ChurchPipe Positive Musette Harmonica Tango "
        "ClassicGtr A.Guitar JazzGuitar CleanGtr MuteGuitar OverDrive DistGuitar RockMonics "
        "JazzBass DeepBass PickBass FretLess SlapBass1 SlapBass2 SynthBass1 SynthBass2 "
        "Violin Viola Cello ContraBass TremoloStr Pizzicato Harp Timpani "
        "Marcato SlowString AnalogPad StringPad Choir DooVoice Voices OrchHit "
        "Trumpet Trombone Tuba MutedTrumpet FrenchHorn Brass SynBrass1 SynBrass2 "
        "SopranoSax AltoSax TenorSax BariSax SweetOboe EnglishHorn BasoonOboe Clarinet "
        "Piccolo Flute Recorder PanFlute Bottle Shakuhachi Whistle Ocarina "
        "SquareWave SawWave SynCalinope SynChiff Charang AirChorus Rezzo4ths Bass&Lead "
        "Fantasia WarmPad PolyPad GhostPad BowedGlas MetalPad HaloPad Sweep "
        "IceRain SoundTrack Crystal Atmosphere Brightness Goblin EchoDrop StarTheme "
        "Sitar Banjo Shamisen Koto Kalimba Scotland Fiddle Shanai "
        "MetalBell Agogo SteelDrums Woodblock Taiko Tom SynthTom RevCymbal "
        "FretNoise NoiseChiff Seashore Birds Telephone Helicopter Stadium!! GunShot";
    std::string joined;
    for (int16_t p = 0; p < 128; ++p)
        joined += std::string(p ? " " : "") + programname(p, 0);
    EXPECT_EQ(joined, programs);

    // Drum names hold spaces; they are separated by commas here.
    const char* const drums =
        "Acoustic Bass Drum,Bass Drum 1,Side Stick,Acoustic Snare,Hand Clap,"
        "Electric Snare,Low Floor Tom,Closed High-Hat,High Floor Tom,Pedal High Hat,"
        "Low Tom,Open High Hat,Low-Mid Tom,High-Mid Tom,Crash Cymbal 1,High Tom,"
        "Ride Cymbal 1,Chinese Cymbal,Ride Bell,Tambourine,Splash Cymbal,Cowbell,"
        "Crash Cymbal 2,Vibraslap,Ride Cymbal 2,High Bongo,Low Bongo,Mute High Conga,"
        "Open High Conga,Low Conga,High Timbale,Low Timbale,High Agogo,Low Agogo,"
        "Cabasa,Maracas,Short Whistle,Long Whistle,Short Guiro,Long Guiro,Claves,"
        "High Wood Block,Low Wood Block,Mute Cuica,Open Cuica,Mute Triangle,"
        "Open Triangle,Cabasa,JingleBell,Bell Tree,Castanet,Side Stick,Taiko Low";
    joined.clear();
    for (int16_t n = 35; n <= 87; ++n)
        joined += std::string(n > 35 ? "," : "") + drumname(n);
    EXPECT_EQ(joined, drums);
}

TEST(Names, OverwriteTheFormattedTextOnTheNextCallOfTheSameFunction)
{
    const char* first = notename(60);
    const char* kept = first;
    EXPECT_STREQ(first, "c4");
    const char* second = notename(255);
    EXPECT_EQ(second, kept);
    EXPECT_STREQ(first, "d#20");

    const char* program = programname(200, 9);
    const char* drum = drumname(34);
    // Each function owns its own buffer, so one does not overwrite another.
    EXPECT_STREQ(program, "200");
    EXPECT_STREQ(drum, "drum 34");
    EXPECT_STREQ(programname(-5, 0), "-5");
    EXPECT_STREQ(program, "-5");
    EXPECT_STREQ(drumname(88), "drum 88");
    EXPECT_STREQ(drum, "drum 88");
    EXPECT_STREQ(notename(61), "c#4");
}
