// Display names for program numbers, drum kits, drum notes and pitches.
#include "tavro.h"

#include <cstdio>

namespace {

// Turns MIDI numbers into display text: a number with an entry in the constant tables gives that
// string, and others give text made from the number. The channel decides whether a program number
// is looked up among the kits or the 128 programs. Table strings stay valid throughout, but
// composed text goes into a static buffer of the function called. A caller that needs it beyond
// the next call of that function has to copy it, and calls from several threads have to be
// serialised.
const char* const kPrograms[128] = {
    "Piano", "BritePiano", "HammerPiano", "HonkeyTonk",
    "NewTines", "DigiPiano", "Harpsicord", "Clav",
    "Celesta", "Glocken", "MusicBox", "Vibes",
    "Marimba", "Xylophon", "Tubular", "Santur",
    "FullOrgan", "PercOrgan", "BX-3Organ", "ChurchPipe",
    "Positive", "Musette", "Harmonica", "Tango",
    "ClassicGtr", "A.Guitar", "JazzGuitar", "CleanGtr",
    "MuteGuitar", "OverDrive", "DistGuitar", "RockMonics",
    "JazzBass", "DeepBass", "PickBass", "FretLess",
    "SlapBass1", "SlapBass2", "SynthBass1", "SynthBass2",
    "Violin", "Viola", "Cello", "ContraBass",
    "TremoloStr", "Pizzicato", "Harp", "Timpani",
    "Marcato", "SlowString", "AnalogPad", "StringPad",
    "Choir", "DooVoice", "Voices", "OrchHit",
    "Trumpet", "Trombone", "Tuba", "MutedTrumpet",
    "FrenchHorn", "Brass", "SynBrass1", "SynBrass2",
    "SopranoSax", "AltoSax", "TenorSax", "BariSax",
    "SweetOboe", "EnglishHorn", "BasoonOboe", "Clarinet",
    "Piccolo", "Flute", "Recorder", "PanFlute",
    "Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "SquareWave", "SawWave", "SynCalinope", "SynChiff",
    "Charang", "AirChorus", "Rezzo4ths", "Bass&Lead",
    "Fantasia", "WarmPad", "PolyPad", "GhostPad",
    "BowedGlas", "MetalPad", "HaloPad", "Sweep",
    "IceRain", "SoundTrack", "Crystal", "Atmosphere",
    "Brightness", "Goblin", "EchoDrop", "StarTheme",
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Scotland", "Fiddle", "Shanai",
    "MetalBell", "Agogo", "SteelDrums", "Woodblock",
    "Taiko", "Tom", "SynthTom", "RevCymbal",
    "FretNoise", "NoiseChiff", "Seashore", "Birds",
    "Telephone", "Helicopter", "Stadium!!", "GunShot",
};

// Kit numbers on the percussion channel. The names are not in program order.
struct Kit {
    int16_t program;
    const char* name;
};
const Kit kKits[] = {
    {0, "Dr1"}, {16, "Dr2"}, {25, "Dr3"}, {32, "Dr4"},
    {40, "Dr5"}, {64, "Dr6"}, {24, "Dr7"}, {48, "Dr8"},
};

const int kFirstDrum = 35;
const int kLastDrum = 87;
// The bounds fix the size, 87 - 35 + 1 = 53 entries, and have to change together with the names:
// too few names would leave null pointers at the end, and another kFirstDrum shifts the note each
// name belongs to.
const char* const kDrums[kLastDrum - kFirstDrum + 1] = {
    "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare",    // 35..38
    "Hand Clap", "Electric Snare", "Low Floor Tom", "Closed High-Hat",      // 39..42
    "High Floor Tom", "Pedal High Hat", "Low Tom", "Open High Hat",         // 43..46
    "Low-Mid Tom", "High-Mid Tom", "Crash Cymbal 1", "High Tom",            // 47..50
    "Ride Cymbal 1", "Chinese Cymbal", "Ride Bell", "Tambourine",           // 51..54
    "Splash Cymbal", "Cowbell", "Crash Cymbal 2", "Vibraslap",              // 55..58
    "Ride Cymbal 2", "High Bongo", "Low Bongo", "Mute High Conga",          // 59..62
    "Open High Conga", "Low Conga", "High Timbale", "Low Timbale",          // 63..66
    "High Agogo", "Low Agogo", "Cabasa", "Maracas",                         // 67..70
    "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro",           // 71..74
    "Claves", "High Wood Block", "Low Wood Block", "Mute Cuica",            // 75..78
    "Open Cuica", "Mute Triangle", "Open Triangle", "Cabasa",               // 79..82
    "JingleBell", "Bell Tree", "Castanet", "Side Stick",                    // 83..86
    "Taiko Low",                                                            // 87
};

const char* const kPitches[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

// Channels count from 0 here, so this is the one MIDI users know as channel 10.
const int kPercussionChannel = 9;

}  // namespace

const char* programname(int16_t program, int16_t channel)
{
    // "-32768" and its terminator.
    static char number[8];
    if (channel == kPercussionChannel) {
        // A kit number without an entry drops to the digits below, not to kPrograms: program 1 on
        // channel 9 gives "1", not "BritePiano".
        for (const Kit& kit : kKits)
            if (kit.program == program)
                return kit.name;
    } else if (program >= 0 && program < 128) {
        return kPrograms[program];
    }
    snprintf(number, sizeof number, "%d", program);
    return number;
}

const char* drumname(int16_t note)
{
    // "drum 255" and its terminator.
    static char number[12];
    // Only the low byte counts, and the unsigned step keeps n within 0..255 for negative notes
    // too: -1 becomes 255 and gives "drum 255", 291 becomes 35 and gives "Acoustic Bass Drum".
    const int n = static_cast<uint16_t>(note) & 0xFF;
    if (n >= kFirstDrum && n <= kLastDrum)
        return kDrums[n - kFirstDrum];
    snprintf(number, sizeof number, "drum %d", n);
    return number;
}

const char* notename(int16_t note)
{
    // "d#20" at most, and the terminator.
    static char name[8];
    const int n = static_cast<uint16_t>(note) & 0xFF;
    // Octaves start at -1: note 0 gives "c-1", and note 60 has remainder 0 and 60 / 12 - 1 = 4,
    // hence "c4".
    snprintf(name, sizeof name, "%s%d", kPitches[n % 12], n / 12 - 1);
    return name;
}
