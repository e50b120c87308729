// One data file's result files as a set: temporaries beside the final
// names, moved into place together at the end.
#include "io/resultset.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/hints.h"
#include "cli/messages.h"
#include "cli/params.h"
#include "io/filerec.h"

namespace {

// Fixed storage, so that a signal handler can walk it: the handler reads the
// temporaries' names of the first `live` entries and nothing else.
constexpr int kMaxFiles = 16;
constexpr std::size_t kNameMax = 4096;

struct Entry {
    char temp[kNameMax];
    char final_name[kNameMax];
    std::FILE* fp;
    bool keep_existing;
};
Entry entries[kMaxFiles];
// Each result stream's buffer: a file of a typical run leaves in one or two
// writes instead of one per 4 KB. Only the write calls change, not the bytes.
constexpr std::size_t kStreamBuffer = 64 * 1024;
char stream_buffers[kMaxFiles][kStreamBuffer];
volatile std::sig_atomic_t live = 0;
int lock_fd = -1;
unsigned serial = 0;

const char* const kPanicWrite = "PANIC: Can not write file: %s (%s)\n";

// The directory part of name, '/' included ("" for a bare name).
std::size_t dir_length(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The signals that end the process by default and remove the temporaries
// first (SIGXFSZ is ignored instead: a size limit is a write error).
sigset_t guarded;

void block_signals(sigset_t* old) { sigprocmask(SIG_BLOCK, &guarded, old); }

// The final name's base part within a temporary's name, so that the whole
// name (a leading '.', this part, the suffix ".<pid>-<n>" of suffix_len)
// stays within NAME_MAX: a long base keeps its start and its last nine
// characters (the longest result extension), joined by '~'.
std::string temp_base(const char* base, std::size_t suffix_len) {
    const std::size_t len = std::strlen(base), room = NAME_MAX - 1 - suffix_len;
    if (len <= room) return base;
    constexpr std::size_t kTail = 9;
    return std::string(base, room - kTail - 1) + "~" + (base + len - kTail);
}

// The pid of a temporary's name ".<part>.<pid>-<n>" and the length of its
// suffix, when the name has that shape (pid 0 otherwise).
long temp_pid(const char* name, std::size_t* suffix_len) {
    const char* dash = std::strrchr(name, '-');
    if (name[0] != '.' || !dash || !dash[1] || std::strspn(dash + 1, "0123456789") != std::strlen(dash + 1)) return 0;
    const char* dot = dash;
    while (dot > name && dot[-1] >= '0' && dot[-1] <= '9') --dot;
    if (dot == dash || dot - 1 <= name || dot[-1] != '.' || dash - dot > 9) return 0;
    *suffix_len = std::strlen(dot - 1);
    return std::strtol(dot, nullptr, 10);
}

// Why writes to the stream failed earlier: stdio keeps only that they did.
// The file is given up anyway, so one more byte at its end may be tried.
int failed_write_reason(std::FILE* fp) {
    const int fd = fileno(fp);
    struct stat st;
    const char byte = 0;
    if (fstat(fd, &st) == 0 && pwrite(fd, &byte, 1, st.st_size) < 0) return errno;
    return EIO;
}

// A checked flush and close; the stream is gone afterwards either way.
void close_checked(std::FILE* fp, const char* name) {
    int err = 0;
    if (std::fflush(fp) != 0) err = errno ? errno : EIO;
    if (!err && std::ferror(fp)) err = failed_write_reason(fp);
    errno = 0;
    if (std::fclose(fp) != 0 && !err) err = errno ? errno : EIO;
    if (err) fail_write(name, err);
}

// rename without replacing: the kernel's no-replace rename, or on file
// systems without it a hard link and the removal of the temporary.
int rename_noreplace(const char* from, const char* to) {
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

extern "C" void remove_and_reraise(int sig) {
    progress_flush_on_signal();
    results_remove_temporaries();
    // The handler was installed to reset itself: this is the default action.
    std::raise(sig);
}

void remove_at_exit() {
    for (int i = 0; i < live; ++i)
        if (entries[i].fp) {
            std::fclose(entries[i].fp);
            if (frec.resfp == entries[i].fp) frec.resfp = nullptr;
            entries[i].fp = nullptr;
        }
    results_remove_temporaries();
    if (lock_fd >= 0) close(lock_fd);
    lock_fd = -1;
}

// Whether the pid of a temporary's name is that of a process that has ended
// (never this one's).
bool ended(long pid) {
    if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
    return pid > INT_MAX || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

// The folder results_sweep listed last and the temporaries of ended runs it
// found there, not yet claimed by a data file.
std::string listed_dir;
std::vector<std::string> stale;

}  // namespace

void results_remove_temporaries() {
    const int n = live;
    live = 0;
    for (int i = 0; i < n; ++i)
        if (entries[i].temp[0]) unlink(entries[i].temp);
}

void fail_write(const char* name, int err) {
    report_msg(kPanicWrite, name, std::strerror(err));
    fatal_exit(5);
}

void refuse_existing(const char* name) {
    report_msg("PANIC: The resultfile %s alredy exists.\nUse switch -S to overwrite the file.\n", name);
    fatal_exit(5);
}

void results_begin(int data_fd) {
    if (lock_fd >= 0) close(lock_fd);
    lock_fd = data_fd >= 0 ? fcntl(data_fd, F_DUPFD_CLOEXEC, 3) : -1;
}

std::FILE* results_create(const std::string& name, const char* panic_fmt, bool keep_existing) {
    const std::size_t d = dir_length(name);
    Entry& e = entries[live < kMaxFiles ? live : kMaxFiles - 1];
    int fd = -1;
    struct stat st;
    if (live < kMaxFiles && name.size() < kNameMax &&
        !(lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        std::memcpy(e.final_name, name.c_str(), name.size() + 1);
        // A name taken by a temporary of some other run is passed over.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            char suffix[48];
            const int slen = std::snprintf(suffix, sizeof suffix, ".%ld-%u", static_cast<long>(getpid()), serial++);
            const int len = std::snprintf(e.temp, kNameMax, "%.*s.%s%s", static_cast<int>(d), name.c_str(),
                                          temp_base(name.c_str() + d, static_cast<std::size_t>(slen)).c_str(), suffix);
            if (len < 0 || static_cast<std::size_t>(len) >= kNameMax) break;
            fd = open(e.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        const int err = create_failure(name, errno);
        report_msg(panic_fmt, name.c_str());
        hint_system_reason(err);
        fatal_exit(5);
    }
    e.fp = nullptr;
    e.keep_existing = keep_existing;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    live = live + 1;  // from here on a signal or a fatal end removes it
    e.fp = fdopen(fd, "w");
    if (!e.fp) {
        close(fd);
        fail_alloc("scratch %ld", static_cast<long>(sizeof(std::FILE)), 0);
    }
    std::setvbuf(e.fp, stream_buffers[&e - entries], _IOFBF, kStreamBuffer);
    return e.fp;
}

void results_close(std::FILE* fp) {
    if (!fp) return;
    for (int i = 0; i < live; ++i)
        if (entries[i].fp == fp) {
            entries[i].fp = nullptr;
            close_checked(fp, entries[i].final_name);
            return;
        }
    close_checked(fp, "");
}

const char* results_final_name(const std::FILE* fp) {
    for (int i = 0; i < live; ++i)
        if (entries[i].fp == fp) return entries[i].final_name;
    return "";
}

void results_commit() {
    // A signal now would leave half a set: it waits until the set is in place.
    sigset_t old;
    block_signals(&old);
    for (int i = 0; i < live; ++i)
        if (entries[i].fp) {
            std::FILE* fp = entries[i].fp;
            entries[i].fp = nullptr;
            if (frec.resfp == fp) frec.resfp = nullptr;
            close_checked(fp, entries[i].final_name);
        }
    // Two runs on one data file move their sets in one after the other.
    if (lock_fd >= 0) flock(lock_fd, LOCK_EX);
    // The first file created is the guard (the strong file): it moves in
    // last, so that wherever it stands the rest of its set stands too, even
    // after a kill between two renames. A guard that must not replace
    // anything is refused before anything moves.
    struct stat st;
    for (int i = 0; i < live; ++i)
        if (entries[i].keep_existing && lstat(entries[i].final_name, &st) == 0) refuse_existing(entries[i].final_name);
    for (int n = 0; n < live; ++n) {
        Entry& e = entries[(n + 1) % live];
        if (e.keep_existing) {
            if (rename_noreplace(e.temp, e.final_name) != 0) {
                if (errno == EEXIST) refuse_existing(e.final_name);
                fail_write(e.final_name, errno);
            }
        } else if (std::rename(e.temp, e.final_name) != 0) {
            fail_write(e.final_name, errno);
        }
        e.temp[0] = '\0';  // in place: no longer a temporary to remove
    }
    live = 0;
    if (lock_fd >= 0) close(lock_fd);  // releases the lock
    lock_fd = -1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void results_sweep(const std::string* names, int count) {
    if (count <= 0) return;
    const std::size_t d = dir_length(names[0]);
    const std::string dir = d ? names[0].substr(0, d) : std::string(".");
    // A batch of many files in one folder lists it once, not once per file:
    // the temporaries of ended runs found there wait for their data file.
    if (dir != listed_dir) {
        listed_dir = dir;
        stale.clear();
        if (DIR* listing = opendir(dir.c_str())) {
            while (const dirent* ent = readdir(listing)) {
                std::size_t suffix_len = 0;
                if (ended(temp_pid(ent->d_name, &suffix_len))) stale.emplace_back(ent->d_name);
            }
            closedir(listing);
        }
    }
    if (stale.empty()) return;
    // Under the data file's lock: no other run on it is between creating
    // and moving its files.
    if (lock_fd >= 0) flock(lock_fd, LOCK_EX);
    for (std::size_t k = 0; k < stale.size();) {
        std::size_t suffix_len = 0;
        const long pid = temp_pid(stale[k].c_str(), &suffix_len);
        const std::string part = stale[k].substr(1, stale[k].size() - 1 - suffix_len);
        bool ours = false;
        for (int i = 0; i < count && !ours; ++i) ours = part == temp_base(names[i].c_str() + d, suffix_len);
        if (!ours) {
            ++k;
            continue;
        }
        const std::string path = names[0].substr(0, d) + stale[k];
        struct stat st;
        if (ended(pid) && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0 &&
            sw.debug)
            report_msg("INFO: Removed the temporary of an ended run: %s\n", path.c_str());
        stale.erase(stale.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (lock_fd >= 0) flock(lock_fd, LOCK_UN);
}

void install_result_guards() {
    std::atexit(remove_at_exit);
    std::signal(SIGXFSZ, SIG_IGN);
    // Every signal whose default action ends the process, SIGKILL and
    // SIGSTOP aside, which no handler can catch.
    sigemptyset(&guarded);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                    SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS})
        sigaddset(&guarded, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&guarded, sig);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&guarded, sig) != 1) continue;
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        // Ignored by whoever started us, or caught already (a sanitizer's
        // report of a fault): stays so.
        if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO)) {
            sigdelset(&guarded, sig);
            continue;
        }
        struct sigaction act {};
        act.sa_handler = remove_and_reraise;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &act, nullptr);
    }
}
