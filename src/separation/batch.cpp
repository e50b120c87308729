#include "separation/batch.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "memory/workarrays.h"
#include "separation/pipeline.h"
#include "separation/transfer.h"
#include "wavelet/morlet.h"

namespace {

// The records read_switches leaves: each helper starts from them and takes
// the same steps the main thread takes after that point.
struct Records {
    Params params;
    Switches sw;
    std::array<uint8_t, kMaxDil> dilzero;
    int xused;
    float w0_over_2pi;
    bool alpha_given;
    long start_time;
};

void take_records(const Records& r) {
    params = r.params;
    sw = r.sw;
    dilzero = r.dilzero;
    xused = r.xused;
    w0_over_2pi = r.w0_over_2pi;
    alpha_given = r.alpha_given;
    start_time = r.start_time;
}

struct Batch {
    Records records;
    std::vector<const char*> files;  // the data files, in order
    std::vector<std::unique_ptr<Journal>> journals;
    std::vector<std::thread> helpers;
    std::mutex m;
    std::condition_variable cv;
    std::size_t next = 0;                  // the next file a helper takes
    std::size_t replayed = 0;              // files the main thread has replayed
    std::size_t last = 0;                  // files past a failed one are not taken
    std::size_t ahead = 0;                 // files worked ahead of the replay, at most
    int preparing = 0;                     // helpers still preparing their records
    bool unprepared = false;               // a helper could not
    std::atomic<bool> cancelled{false};
};

Batch* batch = nullptr;

// The threads the switch asks for: 0 is every CPU of the affinity mask.
int requested_threads() {
    if (params.threads != 0) return params.threads;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n < 1 ? 1 : n;
}

// A name with its folder resolved (and its own link, when it is a data file
// that is read through it).
std::string resolved(const std::string& name, bool follow) {
    if (follow) {
        if (char* real = realpath(name.c_str(), nullptr)) {
            std::string r = real;
            std::free(real);
            return r;
        }
    }
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) return name;
    std::string r = std::string(real) + "/" + base;
    std::free(real);
    return r;
}

bool regular_file(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the files may be worked on ahead of their turn: nothing a file
// reads is written by the run before (a result of another file, the
// logfile), and nothing blocks or asks on the way (a FIFO, the threshold
// prompt); no state of one file reaches the next (--CHECKSIZE); no file is
// streamed in pieces (--WHOLE); no debug lines, which go straight to the
// streams.
bool files_independent(const std::vector<const char*>& files) {
    if (sw.debug || sw.checksize || sw.whole) return false;
    if (!sw.signif && !(params.epss > 0.0f && params.epss < 1.0f)) return false;
    std::set<std::string> read, written;
    for (const char* f : files) {
        if (!regular_file(f)) return false;
        read.insert(resolved(f, true));
        for (const std::string& r : result_names(f)) written.insert(resolved(r, false));
    }
    if (sw.psf) {
        if (!regular_file(params.maskfn.c_str())) return false;
        read.insert(resolved(params.maskfn.c_str(), true));
    }
    written.insert(resolved(ext_table[EXT_LOG], false));
    for (const std::string& r : read)
        if (written.count(r)) return false;
    return true;
}

// The rows of data (and maskdata) the reader obtains per file.
constexpr long kDataRows = 131072;

// A file's work memory, as allocate_work_arrays obtains it (an upper bound).
long work_memory() {
    const long F = params.ndil, P = params.npoints, N = params.nfft;
    long bytes = 24L * F * N + 16L * F * P + 32L * N + 36L * P + 4L * kDataRows;
    if (sw.psf) bytes += 8L * F * P + 4L * kDataRows;
    return bytes;
}

void stop_helpers() {
    if (!batch) return;
    {
        std::lock_guard<std::mutex> hold(batch->m);
        batch->cancelled = true;
    }
    batch->cv.notify_all();
    for (std::thread& t : batch->helpers)
        if (t.joinable()) t.join();
    batch->helpers.clear();
}

// Records of a helper as the main thread prepares its own: the check of the
// scale integral, the work arrays, the filters (kept: many transforms). What
// these say is the main thread's to say.
bool prepare() {
    Journal muted;
    journal = &muted;
    bool ok = true;
    try {
        take_records(batch->records);
        check_scale_integral();
        allocate_work_arrays();
        build_filter_bank(true);
    } catch (...) {
        ok = false;
    }
    journal = nullptr;
    return ok;
}

void helper() {
    FileRecord own;
    thread_frec = &own;
    const bool ok = prepare();
    {
        std::lock_guard<std::mutex> hold(batch->m);
        --batch->preparing;
        if (!ok) batch->unprepared = true;
    }
    batch->cv.notify_all();
    for (;;) {
        std::size_t i;
        {
            std::unique_lock<std::mutex> lock(batch->m);
            batch->cv.wait(lock, [] {
                return batch->cancelled || batch->next >= batch->last ||
                       (batch->preparing == 0 && !batch->unprepared && batch->next < batch->replayed + batch->ahead);
            });
            if (batch->cancelled || batch->unprepared || batch->next >= batch->last) break;
            i = batch->next++;
        }
        auto kept = std::make_unique<Journal>();
        kept->cancelled = &batch->cancelled;
        journal = kept.get();
        bool failed = false;
        try {
            process_file(batch->files[i]);
        } catch (const JournalExit& e) {
            failed = true;
            if (e.status < 0) {
                journal = nullptr;
                break;
            }
            const int status = e.status;
            kept->keep([status] { fatal_exit(status); });
        } catch (const std::bad_alloc&) {
            failed = true;
            kept->keep([] { fail_alloc("scratch %ld", 0, SITE_UNLABELLED); });
        }
        journal = nullptr;
        if (failed) {
            // The memory streams are the journal's.
            frec().resfp = nullptr;
            RoughClean();
        }
        {
            std::lock_guard<std::mutex> hold(batch->m);
            batch->journals[i] = std::move(kept);
            if (failed && i + 1 < batch->last) batch->last = i + 1;
        }
        batch->cv.notify_all();
        if (failed) break;
    }
    frec().resfp = nullptr;
    journal = nullptr;
    RoughClean();
    release_thread_records();
    thread_frec = nullptr;
}

}  // namespace

bool start_batch(int argc, char** argv) {
    const int n = requested_threads();
    if (n < 2) return false;
    std::vector<const char*> files;
    for (int a = 1; a < argc; ++a)
        if (argv[a][0] != '-' && !is_ignored(argv[a])) files.push_back(argv[a]);
    if (files.size() < 2 || !files_independent(files)) return false;
    long helpers = static_cast<long>(n);
    if (helpers > static_cast<long>(files.size())) helpers = static_cast<long>(files.size());
    const long each = work_memory();
    if (helpers * each > kBatchMemory) helpers = kBatchMemory / each;
    if (helpers < 2) return false;

    batch = new Batch;  // lives to the end of the process: helpers may read it until joined
    batch->records = {params, sw, dilzero, xused, w0_over_2pi, alpha_given, start_time};
    batch->files = std::move(files);
    batch->journals.resize(batch->files.size());
    batch->last = batch->files.size();
    batch->ahead = 2 * static_cast<std::size_t>(helpers);
    batch->preparing = static_cast<int>(helpers);
    before_exit = stop_helpers;
    // Signals are the main thread's: its handlers remove its temporaries.
    sigset_t all, old;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (long h = 0; h < helpers; ++h) {
        try {
            batch->helpers.emplace_back(helper);
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> hold(batch->m);
            batch->preparing -= static_cast<int>(helpers - h);
            batch->unprepared = true;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

bool batch_ready() {
    if (!batch) return false;
    bool ok;
    {
        std::unique_lock<std::mutex> lock(batch->m);
        batch->cv.wait(lock, [] { return batch->preparing == 0; });
        ok = !batch->unprepared;
    }
    if (ok) return true;
    stop_helpers();
    before_exit = nullptr;
    delete batch;
    batch = nullptr;
    return false;
}

void run_batch(int argc, char** argv) {
    std::size_t k = 0;
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        if (skip_argument(arg)) continue;
        std::unique_ptr<Journal> kept;
        {
            std::unique_lock<std::mutex> lock(batch->m);
            batch->cv.wait(lock, [k] { return batch->journals[k] != nullptr; });
            kept = std::move(batch->journals[k]);
        }
        // The main thread's messages of the file (a result that cannot be
        // created, say) name it in the logfile.
        frec().filename = arg;
        for (const std::function<void()>& step : kept->steps) step();
        kept.reset();
        {
            std::lock_guard<std::mutex> hold(batch->m);
            batch->replayed = ++k;
        }
        batch->cv.notify_all();
    }
    stop_helpers();
    before_exit = nullptr;
}
