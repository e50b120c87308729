// One data file's result files as a set: temporaries beside the final
// names, moved into place together at the end.
#include "io/resultset.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/hints.h"
#include "cli/messages.h"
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

void block_signals(sigset_t* old) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, old);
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
            const int len = std::snprintf(e.temp, kNameMax, "%.*s.%s.%ld-%u", static_cast<int>(d), name.c_str(),
                                          name.c_str() + d, static_cast<long>(getpid()), serial++);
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
    for (int i = 0; i < live; ++i) {
        Entry& e = entries[i];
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

void install_result_guards() {
    std::atexit(remove_at_exit);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;  // ignored by whoever started us: stays so
        struct sigaction act {};
        act.sa_handler = remove_and_reraise;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &act, nullptr);
    }
}
