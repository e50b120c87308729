// AVX plans on a CPU without AVX: a child process makes FFTW believe AVX is
// there, plans the transforms (planning only chooses; nothing runs), and hands
// the choices back as wisdom. The parent renames each AVX codelet to its SSE2
// namesake and imports the result into its own planner. The child does the
// pretending so that the parent's planner, and any plan it holds, stay as
// they are.
#include "wavelet/planning.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

std::mutex fftw_planner_lock;

namespace {

int pretend_avx = 0;  // set only in the child

// FFTW's own answer (the function below takes its place in the library's
// calls); the compiler's CPU check where the library's cannot be found.
int cpu_has_avx() {
    using Probe = int (*)();
    static const Probe probe = reinterpret_cast<Probe>(dlsym(RTLD_NEXT, "fftwf_have_simd_avx"));
    if (probe) return probe();
    return __builtin_cpu_supports("avx") ? 1 : 0;
}

sigjmp_buf illegal_instruction;
extern "C" void on_illegal_instruction(int) { siglongjmp(illegal_instruction, 1); }

// In the child: the wisdom of the plan, made as on a CPU with AVX, to fd.
[[noreturn]] void plan_as_with_avx(int fd, int N, fftwf_complex* in, fftwf_complex* out, int sign) {
    // The parent's handlers remove its temporary files or report its failures:
    // not the child's business. The child only ever ends through _exit.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGABRT}) std::signal(sig, SIG_DFL);
    fftwf_cleanup();  // a fresh planner asks again which codelets it may use
    pretend_avx = 1;
    struct sigaction on_ill {};
    on_ill.sa_handler = on_illegal_instruction;
    sigemptyset(&on_ill.sa_mask);
    sigaction(SIGILL, &on_ill, nullptr);
    // Readying a plan can run a sub-plan (Rader's and Bluestein's algorithms
    // transform a table of their own), and an AVX codelet cannot run here. By
    // then the planner has recorded every choice, which is all that is wanted.
    if (sigsetjmp(illegal_instruction, 1) == 0) fftwf_plan_dft_1d(N, in, out, sign, FFTW_ESTIMATE);
    char* wisdom = fftwf_export_wisdom_to_string();
    if (!wisdom) _exit(1);
    const size_t size = std::strlen(wisdom);
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, wisdom + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(1);
        done += static_cast<size_t>(n);
    }
    _exit(0);
}

// The child's wisdom with each AVX codelet renamed to its SSE2 namesake,
// under this planner's header (which names the codelets it has registered).
std::string as_sse2(const std::string& theirs) {
    char* ours = fftwf_export_wisdom_to_string();
    if (!ours) return {};
    std::string result(ours, std::strcspn(ours, "\n"));
    fftwf_free(ours);
    const size_t first = theirs.find('\n');
    if (first == std::string::npos) return {};
    // Entry lines read "  (NAME ...": the name is the first word after '('.
    for (size_t at = first; at < theirs.size();) {
        const size_t end = std::min(theirs.find('\n', at + 1), theirs.size());
        std::string line = theirs.substr(at, end - at);
        const size_t open = line.find('(');
        if (open != std::string::npos) {
            const size_t name_end = line.find(' ', open);
            static const char kAvx[] = "_avx";
            if (name_end != std::string::npos && name_end >= open + sizeof kAvx &&
                line.compare(name_end - (sizeof kAvx - 1), sizeof kAvx - 1, kAvx) == 0)
                line.replace(name_end - (sizeof kAvx - 1), sizeof kAvx - 1, "_sse2");
        }
        result += line;
        at = end;
    }
    return result;
}

}  // namespace

// FFTW asks this once per planner whether to register its AVX codelets.
extern "C" int fftwf_have_simd_avx(void) { return pretend_avx ? 1 : cpu_has_avx(); }

void adopt_avx_plan(int N, fftwf_complex* in, fftwf_complex* out, int sign) {
    struct Transform {
        int N;
        const void* in;
        const void* out;
        int sign;
    };
    static Transform adopted[4];  // a run plans a few transforms, over and over
    static int count = 0;
    if (cpu_has_avx()) return;
    for (int i = 0; i < count; ++i)
        if (adopted[i].N == N && adopted[i].in == in && adopted[i].out == out && adopted[i].sign == sign)
            return;
    if (count < 4) adopted[count++] = Transform{N, in, out, sign};
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        plan_as_with_avx(fds[1], N, in, out, sign);
    }
    close(fds[1]);
    std::string wisdom;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        wisdom.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
    const std::string ours = as_sse2(wisdom);
    if (!ours.empty()) fftwf_import_wisdom_from_string(ours.c_str());
}
