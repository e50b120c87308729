// kelvor._core: the compiled half of the Python module. The separator of the
// library, and the program's own pieces where Python must give the same bytes
// as the program: its data-file reader, its value text and its result sets.
// The public names are Python functions over these (python/kelvor), so that
// they pickle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "io/resultset.h"
#include "io/valuetext.h"
#include "kelvor/kelvor.hpp"
#include "memory/workarrays.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// The program's message, less the line feed every message starts with.
kelvor::Error sink_error(const LibrarySink& sink, int status) {
    std::string text = sink.panic;
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
    return kelvor::Error(std::move(text), status);
}

// Runs f on a thread of its own whose records start as at program start and
// are released at its end, with every message going to a sink: a failure
// arrives as kelvor::Error, and the caller's thread records stay untouched.
template <class F>
void on_fresh_thread(F f) {
    std::exception_ptr failure;
    try {
        std::thread([&] {
            LibrarySink sink;
            library_sink = &sink;
            try {
                f();
            } catch (const LibraryExit& e) {
                failure = std::make_exception_ptr(sink_error(sink, e.status));
            } catch (const std::bad_alloc&) {
                failure = std::make_exception_ptr(kelvor::Error("PANIC: Not enough memory... ", 2));
            } catch (...) {
                failure = std::current_exception();
            }
            library_sink = nullptr;
            release_thread_records();
        }).join();
    } catch (const std::system_error&) {
        throw kelvor::Error("PANIC: Not enough memory... ", 2);
    }
    if (failure) std::rethrow_exception(failure);
}

// A vector handed to numpy without a copy: the array owns it.
template <class T>
py::array_t<T> to_array(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(shape, owned->data(), owner);
}

template <class T>
py::array_t<T> to_array(std::vector<T>&& values) {
    const auto n = static_cast<py::ssize_t>(values.size());
    return to_array(std::move(values), {n});
}

void collect_notice(void* user, const char* text) {
    auto* notices = static_cast<std::vector<std::string>*>(user);
    notices->emplace_back(text);
}

// The library's separator with the INFO texts of its making and of its last
// call kept for Python (the module prints nothing).
class CoreSeparator {
public:
    CoreSeparator(const std::string& switches, long length) {
        {
            py::gil_scoped_release unlocked;
            options_ = kelvor::Options::from_switches(switches, collect_notice, &made_notices_);
            kelvor::Hooks hooks;
            hooks.notice = collect_notice;
            hooks.user = &call_notices_;
            separator_ = length > 0 ? std::make_unique<kelvor::Separator>(options_, static_cast<std::size_t>(length), hooks)
                                    : std::make_unique<kelvor::Separator>(options_, hooks);
        }
    }

    long length() const { return static_cast<long>(separator_->length()); }
    std::string switches() const { return options_.to_switches(); }
    bool phase_sensitive() const { return options_.phase_sensitive; }
    std::vector<std::string> notices() const { return made_notices_; }
    py::dict options() const {
        const kelvor::Options& o = options_;
        py::dict d;
        d["points"] = o.points;
        d["scales"] = o.scales;
        d["sigma"] = o.sigma;
        d["dt"] = o.dt;
        d["w0"] = o.w0;
        d["threshold"] = o.threshold;
        d["low_threshold"] = o.low_threshold;
        d["bandstop"] = o.bandstop;
        d["two_stage"] = o.two_stage;
        d["normalise"] = o.normalise;
        d["output_filter"] = o.output_filter;
        d["dyadic"] = o.dyadic;
        d["smallest_fill"] = o.smallest_fill;
        d["zeroed"] = o.zero_list ? o.zeroed : std::vector<int>();
        d["phase_sensitive"] = o.phase_sensitive;
        d["angle"] = o.angle;
        d["mirror"] = o.mirror;
        d["add_mean"] = o.add_mean;
        d["log_integral"] = o.log_integral;
        d["spline_integral"] = o.spline_integral;
        d["significance"] = o.significance;
        d["white_noise"] = o.white_noise;
        d["alpha"] = o.alpha;
        return d;
    }

    py::dict separate(const FloatArray& series, const std::optional<FloatArray>& mask, bool moduli, bool scales,
                      bool statistics) {
        kelvor::Request request;
        request.moduli = moduli;
        request.scales = scales;
        request.kurtoses = statistics;
        request.histogram = statistics;
        std::span<const float> x(series.data(), static_cast<std::size_t>(series.size()));
        std::span<const float> m;
        if (mask) m = std::span<const float>(mask->data(), static_cast<std::size_t>(mask->size()));
        kelvor::Result r;
        std::vector<std::string> notices;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> one_call(call_);
            call_notices_.clear();
            r = separator_->separate(x, m, request);
            notices.swap(call_notices_);
        }
        py::dict out;
        out["strong"] = to_array(std::move(r.strong));
        out["weak"] = to_array(std::move(r.weak));
        out["mean"] = r.mean;
        out["largest_modulus"] = r.largest_modulus;
        out["smallest_modulus"] = r.smallest_modulus;
        out["threshold_high"] = r.threshold_high;
        out["threshold_low"] = r.threshold_low;
        out["threshold_mask"] = r.threshold_mask;
        out["scale_thresholds_high"] = to_array(std::move(r.scale_thresholds_high));
        out["scale_thresholds_low"] = to_array(std::move(r.scale_thresholds_low));
        out["background_variance"] = r.background_variance;
        out["background_alpha"] = r.background_alpha;
        out["scale_count"] = r.scale_count;
        out["columns"] = r.columns;
        out["notices"] = notices;
        if (moduli) out["modulus"] = to_array(std::move(r.moduli), {r.scale_count, r.columns});
        if (scales) {
            out["scales"] = to_array(std::move(r.scales));
            out["time_scales"] = to_array(std::move(r.time_scales));
            out["frequencies"] = to_array(std::move(r.frequencies));
            out["periods"] = to_array(std::move(r.periods));
            out["coi"] = to_array(std::move(r.cone));
        }
        if (!r.deviations.empty()) out["deviations"] = to_array(std::move(r.deviations));
        if (statistics) {
            out["kurtosis_series"] = to_array(std::move(r.kurtosis_series));
            out["kurtosis_strong"] = to_array(std::move(r.kurtosis_strong));
            out["kurtosis_weak"] = to_array(std::move(r.kurtosis_weak));
            out["histogram"] = to_array(std::move(r.histogram));
        }
        return out;
    }

private:
    kelvor::Options options_;
    std::vector<std::string> made_notices_;
    std::vector<std::string> call_notices_;
    std::mutex call_;
    std::unique_ptr<kelvor::Separator> separator_;
};

// The values as the program writes them into a result file, one line each.
// A value that is not finite is no result, as in the program.
py::bytes value_text(const FloatArray& values, const std::string& name) {
    std::string text;
    {
        py::gil_scoped_release unlocked;
        const float* v = values.data();
        const auto n = static_cast<std::size_t>(values.size());
        text.resize(n * kValueLineMax);
        std::size_t used = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(v[i])) throw kelvor::Error("PANIC: Result not finite: " + name + "\n", 5);
            used += static_cast<std::size_t>(value_line(&text[used], v[i]));
        }
        text.resize(used);
    }
    return py::bytes(text);
}

// The program's reader shares its row buffer and column count between calls.
std::mutex reader_lock;

// A data file's samples as the program reads them (comment lines, the count
// line unless headerless, the last number of every row), with the comment
// line the program would copy and the declared count.
py::tuple read_data(const std::string& path, bool headerless) {
    std::vector<float> samples;
    std::string comment;
    int declared = 0;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> one_reader(reader_lock);
        on_fresh_thread([&] {
            sw.quiet = 3;
            sw.debug = 0;
            sw.copy_comment = 0;
            sw.oldformat = headerless ? 1 : 0;
            frec().filename = path;
            frec().commentline = "! Kelvor: No comment found in: " + path + "\n";
            std::FILE* fp = open_series(path.c_str());
            if (!fp) {
                report_msg("PANIC: Can not find/open file: %s\n\n", path.c_str());
                fatal_exit(4);
            }
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(fp, std::fclose);
            if (!headerless) declared = read_header(fp);
            samples.resize(kMaxRows);
            ncols_fixed = 0;
            samples.resize(static_cast<std::size_t>(read_series(fp, samples.data(), path.c_str(), SERIES_DATA)));
            comment = frec().commentline;
        });
    }
    return py::make_tuple(to_array(std::move(samples)), py::bytes(comment), declared);
}

// The program's result sets are one per process at a time.
std::mutex resultset_lock;

// Writes a data file's result files as one set, as the program does: each
// into a temporary beside its final name, all moved into place at the end,
// none when anything fails. With keep_first the first file never replaces
// an existing one (the program without -S).
void write_set(const std::vector<std::string>& names, const std::vector<std::string>& contents,
               const std::string& data_path, bool keep_first) {
    if (names.size() != contents.size() || names.empty())
        throw kelvor::Error("PANIC: A result set needs one content per file.\n", 4);
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> one_set(resultset_lock);
    LibrarySink sink;
    LibrarySink* outer = library_sink;
    library_sink = &sink;
    // Held while the set moves in: two writers of one data file's set take turns.
    const int data_fd = open(data_path.c_str(), O_RDONLY | O_CLOEXEC);
    try {
        struct stat st;
        if (keep_first && lstat(names[0].c_str(), &st) == 0) refuse_existing(names[0].c_str());
        results_begin(data_fd);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool siw = names[i].size() >= 4 && names[i].compare(names[i].size() - 4, 4, ".siw") == 0;
            std::FILE* fp = results_create(names[i], siw ? "PANIC: Can not create file: %s\n"
                                                         : "PANIC: Can not create file: %s\n\n",
                                           keep_first && i == 0);
            std::fwrite(contents[i].data(), 1, contents[i].size(), fp);
            results_close(fp);
        }
        results_commit();
    } catch (const LibraryExit& e) {
        results_remove_temporaries();
        results_begin(-1);
        if (data_fd >= 0) close(data_fd);
        library_sink = outer;
        throw sink_error(sink, e.status);
    }
    if (data_fd >= 0) close(data_fd);
    library_sink = outer;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of kelvor; use the functions of the kelvor package.";
    m.attr("version") = kelvor::version;
    m.attr("max_rows") = kMaxRows;

    // Every failure becomes the kelvor.Error subclass of its status.
    py::register_exception_translator([](std::exception_ptr p) {
        auto raise = [](const std::string& message, int status) {
            py::object error = py::module_::import("kelvor._errors").attr("error_for")(message, status);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        };
        try {
            if (p) std::rethrow_exception(p);
        } catch (const kelvor::Error& e) {
            raise(e.message(), e.status());
        } catch (const std::bad_alloc&) {
            raise("PANIC: Not enough memory... ", 2);
        }
    });

    py::class_<CoreSeparator>(m, "Separator")
        .def(py::init<const std::string&, long>(), py::arg("switches"), py::arg("length"))
        .def_property_readonly("length", &CoreSeparator::length)
        .def_property_readonly("switches", &CoreSeparator::switches)
        .def_property_readonly("phase_sensitive", &CoreSeparator::phase_sensitive)
        .def_property_readonly("notices", &CoreSeparator::notices)
        .def_property_readonly("options", &CoreSeparator::options)
        .def("separate", &CoreSeparator::separate, py::arg("series"), py::arg("mask"), py::arg("moduli"),
             py::arg("scales"), py::arg("statistics"));
    m.def("value_text", &value_text, py::arg("values"), py::arg("name"));
    m.def("read_data", &read_data, py::arg("path"), py::arg("headerless"));
    m.def("write_set", &write_set, py::arg("names"), py::arg("contents"), py::arg("data_path"),
          py::arg("keep_first"));
}
