// The batch: many songs on the pool, each song's object made on the
// caller's thread once it is taken.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "native.h"
#include "pool.h"
#include "signals.h"

namespace {

// Many songs on the pool, fed and taken by the Python part in order. The
// pool runs on a thread of its own, so that results come out as they are
// ready; each song's slot holds its input until its result was taken, and no
// song is fed further than ahead() places beyond the last one taken, so that
// a worker never reaches a slot before it was taken. The caller takes a
// song from its slot as soon as its worker is done, without the pool's
// thread in between.
//
// The pool's count is open: a job past the last song fed does nothing, and
// the pool's stop predicate ends it once the input has ended and every song
// fed has been started, or once stop() was called. Songs whose copy is not in
// place by then are abandoned (the safe output removes their temporary
// files).
class Batch {
public:
    Batch(int threads, const py::object& outdir, bool start, bool end, int margin, bool grid)
        : threads_(threads), ahead_(2 * threads), slots_(static_cast<size_t>(ahead_))
    {
        if (!outdir.is_none()) {
            outdir_ = py::bytes(outdir);
            names_.reset(new BatchNames(outdir_.c_str()));
        }
        request_ = makerequest(start, end, margin, grid, 1);
        request_.folder = outdir.is_none() ? nullptr : outdir_.c_str();
        // Workers take no signal: Python's handlers run on its main thread.
        holdsignals();
        pool_ = std::thread([this] { run(); });
        releasesignals();
    }

    ~Batch() { close(); }

    int ahead() const { return ahead_; }

    // The next song, which may not be more than ahead() places beyond the
    // last one taken. Its refusal is decided here, in the songs' order.
    void feed(const py::bytes& name, const py::object& data, bool named, const py::bytes& below)
    {
        Input input = takeinput(name, data, named);
        input.below = below;
        const std::string& key = input.below.empty() ? input.name : input.below;
        const Refusal refusal = names_ ? names_->refusal(key.c_str()) : kNone;
        Slot* slot;
        {
            std::lock_guard<std::mutex> held(lock_);
            if (ended_ || fed_ >= taken_ + ahead_)
                throw std::logic_error("fed beyond the batch's reach");
            slot = &slots_[static_cast<size_t>(fed_ % ahead_)];
            slot->input = std::move(input);
            slot->refusal = refusal;
            slot->finished = false;
            fed_ += 1;
            inputfed_.store(fed_);
        }
        // Only the worker of this song waits on its slot.
        slot->fed.notify_all();
    }

    // No song follows the ones fed.
    void end()
    {
        std::lock_guard<std::mutex> held(lock_);
        ended_ = true;
        inputended_.store(true);
        for (Slot& slot : slots_)
            slot.fed.notify_all();
    }

    // The object of the next song fed, once it is done, and the error
    // number of a song that could not be opened. Waits with the GIL
    // released, and lets a signal's exception (KeyboardInterrupt) through.
    py::tuple take()
    {
        bool ready;
        {
            // Mostly the song is done already: taken without letting go of
            // the GIL.
            std::lock_guard<std::mutex> held(lock_);
            if (taken_ >= fed_)
                throw std::logic_error("nothing fed to take");
            ready = readyfor(taken_);
        }
        while (!ready) {
            {
                py::gil_scoped_release released;
                std::unique_lock<std::mutex> held(lock_);
                if (taken_ >= fed_)
                    throw std::logic_error("nothing fed to take");
                donechanged_.wait_for(held, std::chrono::milliseconds(20), [this] { return readyfor(taken_); });
                ready = readyfor(taken_);
            }
            if (!ready && PyErr_CheckSignals() != 0)
                throw py::error_already_set();
        }
        // The slot stays the song's until taken_ moves on: the pool neither
        // writes it nor feeds it again before.
        Slot* slot;
        bool finished;
        {
            std::lock_guard<std::mutex> held(lock_);
            slot = &slots_[static_cast<size_t>(taken_ % ahead_)];
            finished = slot->finished;
        }
        // A song the pool stopped before it was done has no object, and its
        // slot is left to the worker that may still hold it; an abandoned
        // one has none either.
        if (!finished)
            return py::make_tuple(py::none(), 0);
        py::object object = py::none();
        int error = 0;
        if (!slot->run.abandoned) {
            object = songobject(slot->run, slot->input.named);
            error = openerror(slot->run);
        }
        std::lock_guard<std::mutex> held(lock_);
        slot->run = SongRun();
        slot->input = Input();
        taken_ += 1;
        return py::make_tuple(object, error);
    }

    // Stops the pool: no song starts any more, the songs in progress are
    // abandoned; returns once every thread of the batch has ended.
    void close()
    {
        {
            std::lock_guard<std::mutex> held(lock_);
            stop_.store(true);
            wakeall();
        }
        if (pool_.joinable()) {
            py::gil_scoped_release released;
            pool_.join();
        }
    }

private:
    struct Slot {
        Input input;
        Refusal refusal = kNone;
        SongRun run;
        bool finished = false;
        std::condition_variable fed;  // the song was fed, or the input ended
    };

    RunRequest request_;
    std::string outdir_;
    std::unique_ptr<BatchNames> names_;
    int threads_;
    int ahead_;
    std::vector<Slot> slots_;
    std::thread pool_;

    std::mutex lock_;
    // A song done (the caller waits); a song fed or the input ended: each
    // slot's own (Slot::fed), which its worker waits on.
    std::condition_variable donechanged_;

    void wakeall()
    {
        for (Slot& slot : slots_)
            slot.fed.notify_all();
        donechanged_.notify_all();
    }
    long fed_ = 0;
    long taken_ = 0;
    bool ended_ = false;
    // For the pool's stop predicate, which runs under the pool's own lock:
    // jobs started, and the input's end and count as fed.
    std::atomic<long> started_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> inputended_{false};
    std::atomic<long> inputfed_{0};

    bool readyfor(long index) const
    {
        return stop_.load() || (index < fed_ && slots_[static_cast<size_t>(index % ahead_)].finished);
    }

    void run()
    {
        runpool(
            threads_, INT32_MAX, ahead_, [this](int i) { work(i); }, [](int) {},
            [this] { return stopped(); });
    }

    bool stopped() const
    {
        return stop_.load() || (inputended_.load() && started_.load() >= inputfed_.load());
    }

    void work(int i)
    {
        started_.fetch_add(1);
        Slot* slot;
        {
            std::unique_lock<std::mutex> held(lock_);
            slot = &slots_[static_cast<size_t>(i % ahead_)];
            slot->fed.wait(held, [this, i] { return fed_ > i || ended_ || stop_.load(); });
            if (fed_ <= i || stop_.load())
                return;
        }
        // The slot is this song's until its result is taken.
        RunRequest request = request_;
        request.refusal = slot->refusal;
        slot->run = SongRun(keptreporter());
        if (slot->input.below.empty() || request.refusal != kNone) {
            runsong(slot->input.source(), request, nullptr, slot->run, &stop_);
        } else {
            // Copied at its own path below the folder rather than at its name.
            std::string output, key;
            outputname(outdir_.c_str(), slot->input.below.c_str(), output, key);
            CopyTarget target;
            target.output = output.c_str();
            target.folders = outdir_.size() + 1;
            runsong(slot->input.source(), request, &target, slot->run, &stop_);
        }
        bool next;
        {
            std::lock_guard<std::mutex> held(lock_);
            slot->finished = true;
            next = i == taken_;
        }
        if (next)
            donechanged_.notify_one();
    }
};

}  // namespace

void addbatch(py::module_& m)
{
    py::class_<Batch>(m, "Batch")
        .def(py::init<int, const py::object&, bool, bool, int, bool>(), py::arg("threads"),
             py::arg("outdir"), py::arg("start"), py::arg("end"), py::arg("margin"), py::arg("grid"))
        .def_property_readonly("ahead", &Batch::ahead)
        .def("feed", &Batch::feed, py::arg("name"), py::arg("data"), py::arg("named"),
             py::arg("below") = py::bytes())
        .def("end", &Batch::end)
        .def("take", &Batch::take)
        .def("close", &Batch::close);
}
