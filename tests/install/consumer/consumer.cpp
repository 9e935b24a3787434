// A program outside the project that uses the library, installed or added
// with add_subdirectory: it writes a two-note song and reads it back, from
// the file and from memory.
#include <cstdio>
#include <vector>

// Both forms find the one installed header.
#include <tavro/tavro.h>
#include <tavro.h>

namespace {

class NoteCounter : public MidiReader {
public:
    explicit NoteCounter(const char* name) : MidiReader(name) {}
    explicit NoteCounter(MidiBytes block) : MidiReader(block) {}
    void noteon(int16_t, int16_t, int16_t velocity) override {
        if (velocity > 0) ++notes;
    }
    int notes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer file.mid\n");
        return 2;
    }
    {
        MidiWriter writer(argv[1]);
        if (!writer.file()) {
            std::perror(argv[1]);
            return 1;
        }
        writer.header(0, 1, 96);
        writer.trackstart();
        writer.noteon(0, 60, 100);
        writer.time(96);
        writer.noteoff(0, 60, 0);
        writer.noteon(0, 64, 100);
        writer.time(96);
        writer.noteoff(0, 64, 0);
        if (!writer.finish()) return 1;
    }
    NoteCounter reader(argv[1]);
    if (!reader.file() || !reader.read()) return 1;
    std::printf("read back %d notes\n", reader.notes);

    std::vector<uint8_t> song;
    if (FILE* fp = std::fopen(argv[1], "rb")) {
        int c;
        while ((c = std::getc(fp)) != EOF)
            song.push_back(static_cast<uint8_t>(c));
        std::fclose(fp);
    }
    NoteCounter frommemory(MidiBytes{song.data(), song.size()});
    if (!frommemory.read() || frommemory.notes != reader.notes) return 1;
    return reader.notes == 2 ? 0 : 1;
}
