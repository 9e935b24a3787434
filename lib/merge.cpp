// A reader that delivers the events of all tracks as one stream in time
// order. A pre-scan learns where each track's data lies; every step then
// reports the time to the earliest pending event, runs the clock once for all
// tracks, and decodes each event due at that time, track by track.
#include "tavro.h"

#include "midiformat.h"

#include <new>

namespace {

using midiformat::kLargeDelta;

// Heap order: earlier next time first, then the lower track index, which is
// exactly the order a scan of the tracks from the first would find them in.
bool before(const uint32_t* times, int16_t a, int16_t b)
{
    return times[a] < times[b] || (times[a] == times[b] && a < b);
}

void siftup(int16_t* heap, int32_t pos, const uint32_t* times)
{
    const int16_t track = heap[pos];
    while (pos > 0) {
        const int32_t parent = (pos - 1) / 2;
        if (!before(times, track, heap[parent]))
            break;
        heap[pos] = heap[parent];
        pos = parent;
    }
    heap[pos] = track;
}

void siftdown(int16_t* heap, int32_t size, int32_t pos, const uint32_t* times)
{
    const int16_t track = heap[pos];
    for (;;) {
        int32_t child = 2 * pos + 1;
        if (child >= size)
            break;
        if (child + 1 < size && before(times, heap[child + 1], heap[child]))
            ++child;
        if (!before(times, heap[child], track))
            break;
        heap[pos] = heap[child];
        pos = child;
    }
    heap[pos] = track;
}

}  // namespace

MidiMergeReader::MidiMergeReader(const char* name, FILE* fp, uint8_t mode)
    : MidiReader(name, fp, mode)
{
    prepare();
}

MidiMergeReader::MidiMergeReader(MidiBytes block, uint8_t mode)
    : MidiReader(block, mode)
{
    prepare();
}

MidiMergeReader::MidiMergeReader(const char* name, FILE* fp, uint8_t mode, MidiSizeAtRead)
    : MidiReader(name, fp, mode), sizeatread_(true)
{
}

MidiMergeReader::MidiMergeReader(MidiBytes block, uint8_t mode, MidiSizeAtRead)
    : MidiReader(block, mode), sizeatread_(true)
{
}

void MidiMergeReader::prepare()
{
    // The header is read here only for the track count; a derived class
    // still receives header() once, from read().
    if (!readheader())
        return;
    if (ntracks_ <= 0 || !allocate(ntracks_))
        ntracks_ = 0;
}

bool MidiMergeReader::allocate(int16_t n)
{
    release();
    const size_t count = static_cast<size_t>(n);
    nextpos_ = new (std::nothrow) int32_t[count];
    endpos_ = new (std::nothrow) int32_t[count];
    nexttime_ = new (std::nothrow) uint32_t[count];
    done_ = new (std::nothrow) uint8_t[count];
    status_ = new (std::nothrow) int16_t[count];
    order_ = new (std::nothrow) int16_t[count];
    if (!nextpos_ || !endpos_ || !nexttime_ || !done_ || !status_ || !order_) {
        release();
        return false;
    }
    capacity_ = n;
    return true;
}

MidiMergeReader::~MidiMergeReader()
{
    release();
    ntracks_ = 0;
}

void MidiMergeReader::release()
{
    delete[] nextpos_;
    delete[] endpos_;
    delete[] nexttime_;
    delete[] done_;
    delete[] status_;
    delete[] order_;
    nextpos_ = nullptr;
    endpos_ = nullptr;
    nexttime_ = nullptr;
    done_ = nullptr;
    status_ = nullptr;
    order_ = nullptr;
    capacity_ = 0;
    active_ = 0;
}

// The pre-scan reports the tracks itself; per-track frames mean nothing here.
void MidiMergeReader::trackstart(int16_t, int32_t, int16_t) {}
void MidiMergeReader::trackend(int16_t) {}

int16_t MidiMergeReader::read()
{
    if (!mergebegin())
        return 0;
    while (!trackdone_)
        if (!mergestep())
            break;
    if (failed_)
        return 0;
    return mergeend();
}

int16_t MidiMergeReader::mergebegin()
{
    const uint16_t mode = readmode;
    longest_ = 0;
    active_ = 0;
    if (!nextpos_ && !sizeatread_)
        return 0;
    trackdone_ = false;
    readpos_ = 0;
    eventpos_ = 0;
    if (!readheader())
        return 0;
    if (sizeatread_) {
        // A song without tracks is not read, as with tables sized at construction.
        if (ntracks_ <= 0)
            return 0;
        if (ntracks_ > capacity_ && !allocate(ntracks_)) {
            error("out of memory");
            return 0;
        }
    }
    // Sized at construction, the arrays hold the tracks of the header seen
    // then; a stream opened again since may declare more than they hold.
    if (ntracks_ > capacity_)
        return 0;
    const int32_t n = ntracks_ > 0 ? ntracks_ : 0;
    for (int32_t i = 0; i < n; ++i) {
        nextpos_[i] = 0;
        endpos_[i] = 0;
        nexttime_[i] = 0;
        done_[i] = 0;
        status_[i] = -1;
    }

    readmode = RM_SKIPEVENTS;
    longestlen_ = 0;
    longeststart_ = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The tracks after the last one merged are not looked for.
        if (uptotrack_ > 0 && i >= uptotrack_) {
            done_[i] = 1;
            continue;
        }
        // The chunk is expected at the read position; its data follows the
        // eight bytes of tag and length.
        nextpos_[i] = position(static_cast<int64_t>(readpos_) + 8);
        curtrack_ = static_cast<int16_t>(i + 1);
        if (!readtrack(curtrack_)) {
            readmode = mode;
            return 0;
        }
        endpos_[i] = position(static_cast<int64_t>(nextpos_[i]) + chunklen_);
        uint32_t length = chunklen_;
        if (i + 1 == uptotrack_ && endpos_[i] > uptoend_) {
            endpos_[i] = uptoend_ > nextpos_[i] ? uptoend_ : nextpos_[i];
            length = static_cast<uint32_t>(endpos_[i] - nextpos_[i]);
        }
        if (length > longestlen_) {
            longest_ = static_cast<int16_t>(i);
            longestlen_ = length;
            longeststart_ = nextpos_[i];
        }
        if (length == 0) {
            done_[i] = 1;
            continue;
        }
        seek(nextpos_[i]);
        const uint32_t delta = getvarlen();
        if (failed_) {
            readmode = mode;
            return 0;
        }
        nexttime_[i] = delta;
        // As in the plain reader, such a delta ends its own track only.
        if (delta >= kLargeDelta) {
            largepause(delta);
            done_[i] = 1;
        }
        nextpos_[i] = readpos_;
        seek(endpos_[i]);
    }
    readmode = mode;

    for (int32_t i = 0; i < n; ++i)
        if (!done_[i]) {
            order_[active_] = static_cast<int16_t>(i);
            siftup(order_, active_, nexttime_);
            ++active_;
        }
    lastpercent_ = 0;
    abstime_ = 0;
    return 1;
}

int16_t MidiMergeReader::mergestep()
{
    if (active_ <= 0)
        return 0;
    const uint32_t due = nexttime_[order_[0]];
    const uint32_t delta = due - abstime_;
    time(delta);
    addtime(delta, mstime_, msrest_);

    // Every track due now leaves the heap, lowest index first, and is parked
    // in the slot the heap gives up; the parked tracks thus lie in
    // descending index order above the heap.
    const int32_t top = active_;
    while (active_ > 0 && nexttime_[order_[0]] == due) {
        const int16_t track = order_[0];
        --active_;
        order_[0] = order_[active_];
        siftdown(order_, active_, 0, nexttime_);
        order_[active_] = track;
    }
    const int32_t parked = active_;

    for (int32_t k = top - 1; k >= parked; --k) {
        const int16_t i = order_[k];
        do {
            if (i == longest_ && longestlen_ > 0) {
                // The share of the longest chunk's data before this event,
                // in 64 bits so that long chunks cannot wrap it.
                const int64_t offset = static_cast<int64_t>(nextpos_[i]) - longeststart_;
                int64_t p = offset > 0 ? offset * 100 / longestlen_ : 0;
                if (p > 100)
                    p = 100;  // a delta time running over the chunk's end
                if (p > lastpercent_) {
                    lastpercent_ = static_cast<int16_t>(p);
                    percent(lastpercent_);
                }
            }
            curtrack_ = static_cast<int16_t>(i + 1);
            laststatus_ = status_[i];
            seek(nextpos_[i]);
            abstime_ = due;
            if (readevent(endpos_[i]) < 1) {
                failed_ = true;
                return 0;
            }
            if (trackdone_ || readpos_ >= endpos_[i]) {
                done_[i] = 1;
                break;
            }
            status_[i] = laststatus_;
            const uint32_t next = getvarlen();
            // Unlike a first delta, a later one this large does not end the
            // track: the track goes on at the later time.
            if (next >= kLargeDelta)
                largepause(next);
            nexttime_[i] += next;
            nextpos_[i] = readpos_;
        } while (nexttime_[i] == due);
    }

    // Back onto the heap with the tracks that go on. Each push writes the
    // slot at active_, never above the parked entry being read.
    for (int32_t k = parked; k < top; ++k) {
        const int16_t i = order_[k];
        if (!done_[i]) {
            order_[active_] = i;
            siftup(order_, active_, nexttime_);
            ++active_;
        }
    }
    return 1;
}

int16_t MidiMergeReader::mergeend()
{
    lastpercent_ = 100;
    percent(100);
    endofread();
    return 1;
}
