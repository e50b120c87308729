// The library's entry points over the program's own road (separation/road.h),
// with its values kept where the program writes files. Every record of a
// run is per thread (cli/params.h, memory/workarrays.h and the rest), so a
// separator keeps its records on a worker thread of its own and hands each
// call over to it; the messages of the steps reach the caller through the
// thread's LibrarySink (cli/messages.h) instead of the streams.
#include "kelvor/kelvor.hpp"

#include <cctype>
#include <cstdarg>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cli/messages.h"
#include "cli/params.h"
#include "cli/scan.h"
#include "io/results.h"
#include "io/scalogram.h"
#include "memory/workarrays.h"
#include "numeric/filter.h"
#include "numeric/kernels.h"
#include "numeric/stats.h"
#include "separation/road.h"
#include "separation/reconstruct.h"
#include "separation/significance.h"
#include "separation/scaletable.h"
#include "separation/strong.h"
#include "separation/transfer.h"
#include "separation/weak.h"
#include "wavelet/condition.h"
#include "wavelet/morlet.h"

namespace kelvor {

namespace {

std::string formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

// The failure a step ended with, as the program would have printed it (less
// the line feed every message starts with).
Error from_sink(int status) {
    std::string text = library_sink ? library_sink->panic : std::string();
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
    return Error(std::move(text), status);
}

// Runs f with the thread's messages going to a sink, turning the ways a
// step ends into Error.
void guarded(LibrarySink& sink, const std::function<void()>& f) {
    LibrarySink* outer = library_sink;
    library_sink = &sink;
    sink.panic.clear();
    try {
        f();
    } catch (const LibraryExit& e) {
        Error error = from_sink(e.status);
        library_sink = outer;
        throw error;
    } catch (const std::bad_alloc&) {
        library_sink = outer;
        throw Error("PANIC: Not enough memory... ", 2);
    } catch (...) {
        library_sink = outer;
        throw;
    }
    library_sink = outer;
}

// A float as switch text: fixed notation (an exponent's E would read as
// switch E), with the fewest digits that read back as the same float.
std::string switch_number(float v, const char* name) {
    if (std::isnan(v)) throw Error(formatted("PANIC: Option %s is not a number.\n", name), 4);
    if (std::isinf(v)) return v > 0 ? "1" + std::string(400, '0') : "-1" + std::string(400, '0');
    for (int digits = 0; digits <= 160; ++digits) {
        char text[512];
        std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(v));
        if (to_float(text) == v) return text;
    }
    return "0";
}

// switch_text is the process's (the program reads its switches once): one
// reading at a time.
std::mutex switch_text_lock;

// The switch arguments into this thread's records, as start_up and
// read_switches take them, without the banner, the parameter line or the
// debug lines (quiet level 2, no debug).
void read_switch_text(std::string_view text) {
    std::lock_guard<std::mutex> hold(switch_text_lock);
    switch_text.clear();
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i) args.emplace_back(text.substr(i, j - i));
        i = j;
    }
    bool maskfile_named = false;
    for (const std::string& a : args) maskfile_named = maskfile_named || names_mask_file(a.c_str());
    for (std::string& a : args) {
        if (a[0] != '-') throw Error(formatted("PANIC: Not a switch: %.400s\n", a.c_str()), 4);
        upcase(a.data());
        take_switch(a.c_str(), maskfile_named);
    }
    sw.quiet = 2;
    sw.debug = 0;
    read_switches();
    switch_text.clear();
    // The name pointed into args; a mask's messages name it "mask".
    if (sw.psf) params.maskfn = "mask";
}

Options options_from_records() {
    Options o;
    o.points = params.preq;
    if (!sw.logscale) o.scales = params.ndil;
    o.sigma = params.sigma;
    o.dt = params.dt;
    o.w0 = params.w0;
    o.threshold = params.epss;
    o.low_threshold = params.epsw;
    o.bandstop = sw.bandstop != 0;
    o.two_stage = sw.integrate2d != 0;
    o.normalise = sw.sdevnorm;
    o.output_filter = params.filtertype;
    o.dyadic = sw.logscale != 0;
    o.smallest_fill = sw.use_minv != 0;
    o.zero_list = xused != 0;
    for (int d = 1; d <= kMaxDil; ++d)
        if (dilzero[d - 1]) o.zeroed.push_back(d);
    o.phase_sensitive = sw.psf != 0;
    o.angle = params.angle;
    o.mirror = sw.mirror;
    o.add_mean = sw.addmean != 0;
    o.log_integral = sw.logint != 0;
    o.spline_integral = sw.splineint != 0;
    if (sw.signif) {
        o.significance = params.signif;
        o.white_noise = sw.white_noise == 1;
        if (alpha_given) o.alpha = params.alpha;
    }
    return o;
}

// A job on a thread of its own, whose records start as at program start.
template <class F>
void on_fresh_thread(F f) {
    std::exception_ptr failure;
    try {
        std::thread([&] {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
            release_thread_records();
        }).join();
    } catch (const std::system_error&) {
        throw Error("PANIC: Not enough memory... ", 2);
    }
    if (failure) std::rethrow_exception(failure);
}

void check_finite(const std::vector<float>& values, const char* what) {
    for (float v : values)
        if (!std::isfinite(v)) throw Error(formatted("PANIC: Result not finite: %s\n", what), 5);
}

// The road's stops of the library: the values the program would write, into
// a Result.
struct KeptValues : RoadStops {
    KeptValues(Result& result, const Request& request) : r(result), want(request) {}
    Result& r;
    const Request& want;

    // The separator was refused without a threshold.
    void threshold() override {}
    void strong_signal() override {
        r.strong.reserve(static_cast<std::size_t>(params.preq));
        signal_values(sigh.get(), [this](float v) { r.strong.push_back(v); });
    }
    void scale_tables() override {
        const int F = params.ndil;
        const int C = params.npoints;
        if (sw.sdevnorm) r.deviations.assign(sdev.get(), sdev.get() + F);
        if (!want.scales) return;
        for (int k = 0; k < F; ++k) {
            r.scales.push_back(scales[k]);
            r.time_scales.push_back(scales[k] * params.dt);
            r.frequencies.push_back(wfreq[k] / 1000.0f);
            r.periods.push_back(1000.0 / static_cast<double>(wfreq[k]));
        }
        for (int t = 0; t < C; ++t)
            r.cone.push_back(coi_period(coi_distance(t, C, params.nmir, params.preq), params.dt, params.sigma,
                                        params.w0));
    }
    void weak_signal() override {
        r.weak.reserve(static_cast<std::size_t>(params.preq));
        signal_values(sigl.get(), [this](float v) { r.weak.push_back(v); });
        if (want.histogram) r.histogram.assign(histl, histl + params.ndil);
    }
    void kurtoses() override {
        const int F = params.ndil;
        const int C = params.npoints;
        if (want.kurtoses) {
            const double threshold = kOutFilterThreshold;
            r.kurtosis_series.assign(kurto.get(), kurto.get() + F);
            r.kurtosis_strong.assign(kurth.get(), kurth.get() + F);
            r.kurtosis_weak.assign(kurtl.get(), kurtl.get() + F);
            for (std::vector<float>* v : {&r.kurtosis_series, &r.kurtosis_strong, &r.kurtosis_weak})
                if (params.filtertype != 0) filter_output(v->data(), F, params.filtertype, threshold);
        }
        if (want.moduli) {
            r.moduli.resize(static_cast<std::size_t>(F) * C);
            for (int k = 0; k < F; ++k) moduli(&siga[k][0], C, &r.moduli[static_cast<std::size_t>(k) * C]);
        }
    }
};

}  // namespace

Options Options::from_switches(std::string_view text, void (*notice)(void*, const char*), void* user) {
    Options o;
    on_fresh_thread([&] {
        LibrarySink sink;
        sink.notice = notice;
        sink.user = user;
        guarded(sink, [&] {
            read_switch_text(text);
            o = options_from_records();
        });
    });
    return o;
}

std::string Options::to_switches() const {
    // E first: the letters run together, and a number followed by E would
    // read it as its exponent.
    std::string s = "-E" + switch_number(w0, "w0");
    s += " -P" + std::to_string(points);
    if (!dyadic) s += " -F" + std::to_string(scales);
    s += " -M" + switch_number(sigma, "sigma");
    s += " -I" + switch_number(dt, "dt");
    if (threshold != -1.0f) s += " -V" + switch_number(threshold, "threshold");
    if (low_threshold != 0.0f) s += " -W" + switch_number(low_threshold, "low_threshold");
    if (bandstop) s += " -J";
    if (two_stage) s += " -A";
    if (normalise != 0) s += " -Z" + std::to_string(normalise);
    if (output_filter != 0) s += " -R" + std::to_string(output_filter);
    if (dyadic) s += " -Y";
    if (smallest_fill) s += " -N";
    if (zero_list) {
        s += " -X";
        for (std::size_t i = 0; i < zeroed.size(); ++i) {
            if (i) s += ',';
            s += std::to_string(zeroed[i]);
        }
    }
    if (phase_sensitive) s += " --MASKFN=mask";
    if (angle != Options{}.angle) s += " --ANGLE=" + switch_number(angle, "angle");
    if (mirror != 0) s += " --MIRROR" + std::to_string(mirror);
    if (add_mean) s += " --MEAN";
    if (log_integral) s += " --LOGINT";
    if (spline_integral) s += " --SPLINEINT";
    if (significance != 0.0f) s += " --SIGNIF=" + switch_number(significance, "significance");
    if (white_noise) s += " --NOISE=WHITE";
    if (alpha != -1.0f) s += " --ALPHA=" + switch_number(alpha, "alpha");
    return s;
}

// The worker thread and its hand-over: one job at a time, run on the worker
// with its sink, its failure carried back to the caller.
struct Separator::Worker {
    std::mutex calls;  // a separator's callers, one after the other
    std::mutex m;
    std::condition_variable cv;
    const std::function<void()>* job = nullptr;
    bool done = false;
    bool stop = false;
    std::exception_ptr failure;
    LibrarySink sink;
    std::size_t length = 0;
    std::thread thread;

    explicit Worker(const Hooks& hooks) {
        sink.notice = hooks.notice;
        sink.progress = hooks.progress;
        sink.user = hooks.user;
        try {
            thread = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            throw Error("PANIC: Not enough memory... ", 2);
        }
    }

    ~Worker() {
        {
            std::lock_guard<std::mutex> hold(m);
            stop = true;
        }
        cv.notify_all();
        thread.join();
    }

    void loop() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [this] { return job != nullptr || stop; });
            if (stop) break;
            const std::function<void()>* f = job;
            lock.unlock();
            std::exception_ptr caught;
            try {
                guarded(sink, *f);
            } catch (...) {
                caught = std::current_exception();
            }
            lock.lock();
            failure = caught;
            job = nullptr;
            done = true;
            cv.notify_all();
        }
        lock.unlock();
        release_thread_records();
    }

    void run(const std::function<void()>& f) {
        std::lock_guard<std::mutex> one_call(calls);
        std::unique_lock<std::mutex> lock(m);
        job = &f;
        done = false;
        cv.notify_all();
        cv.wait(lock, [this] { return done; });
        if (failure) {
            std::exception_ptr e = failure;
            failure = nullptr;
            std::rethrow_exception(e);
        }
    }
};

Separator::Separator(const Options& options, Hooks hooks)
    : Separator(options, static_cast<std::size_t>(options.points < 0 ? 0 : options.points), hooks) {}

Separator::Separator(const Options& options, std::size_t length, Hooks hooks)
    : worker_(std::make_unique<Worker>(hooks)) {
    Options o = options;
    // Beyond the program's range, said with its message.
    o.points = length > static_cast<std::size_t>(kMaxPoints) ? kMaxPoints + 1 : static_cast<int>(length);
    const std::string text = o.to_switches();
    worker_->run([&] {
        read_switch_text(text);
        if (!sw.signif && !(params.epss > 0.0f && params.epss < 1.0f)) {
            report_msg("PANIC: No threshold given (switch V, Options::threshold).\n");
            fatal_exit(4);
        }
        check_scale_integral();
        allocate_work_arrays();
        // Many transforms: the filters are worked out once and kept.
        build_filter_bank(true);
        data = obtain<float>(params.npoints, "data %ld", SITE_DATA);
        if (sw.psf) maskdata = obtain<float>(params.npoints, "maskdata %ld", SITE_MASKDATA);
    });
    worker_->length = length;
}

Separator::~Separator() = default;
Separator::Separator(Separator&&) noexcept = default;
Separator& Separator::operator=(Separator&&) noexcept = default;

std::size_t Separator::length() const noexcept { return worker_ ? worker_->length : 0; }

Result Separator::separate(std::span<const float> series, std::span<const float> mask, const Request& request) {
    if (!worker_) throw Error("PANIC: Separator moved from.\n", 4);
    const std::size_t n = worker_->length;
    if (series.size() != n)
        throw Error(formatted("PANIC: Series of %zu samples for a separator of %zu.\n", series.size(), n), 4);
    Result r;
    worker_->run([&] {
        if (sw.psf && mask.size() != n) {
            report_msg("PANIC: Mask series of %zu samples for a separator of %zu.\n", mask.size(), n);
            fatal_exit(4);
        }
        if (!sw.psf && !mask.empty()) {
            report_msg("PANIC: A mask series without phase-sensitive separation.\n");
            fatal_exit(4);
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(series[i]) || (sw.psf && !std::isfinite(mask[i]))) {
                report_msg("PANIC: Sample %zu not finite.\n", i);
                fatal_exit(5);
            }
            data[i] = series[i];
            if (sw.psf) maskdata[i] = mask[i];
        }
        sw.write_kts = sw.write_ktw = request.kurtoses ? 1 : 0;
        sw.write_hw = request.histogram ? 1 : 0;
        sw.scalogram = request.moduli ? 1 : 0;
        for (uint32_t& h : histl) h = 0;
        progress_counter = 0;

        // The program's road, with the values kept where it writes them.
        KeptValues kept(r, request);
        separate_window(kept);
        const int F = params.ndil;
        r.mean = datamean;
        r.largest_modulus = wmax;
        r.smallest_modulus = wmin;
        r.threshold_high = thr_high;
        r.threshold_low = thr_low;
        r.threshold_mask = sw.psf ? thr_mask : 0.0f;
        r.scale_thresholds_high.assign(row_thr_high, row_thr_high + F);
        r.scale_thresholds_low.assign(row_thr_low, row_thr_low + F);
        if (sw.signif) {
            r.background_variance = bg_variance;
            r.background_alpha = bg_alpha;
        }
        r.scale_count = F;
        r.columns = params.npoints;
        sdev.reset();
    });
    check_finite(r.strong, "strong signal");
    check_finite(r.weak, "weak signal");
    return r;
}

}  // namespace kelvor
