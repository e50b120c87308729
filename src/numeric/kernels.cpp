// The per-coefficient kernels, compiled twice: once for any x86-64, once with
// AVX2 and FMA enabled for just these functions (GCC's target pragma, so that
// nothing outside them, no inline function of a header, is built for AVX2).
#include "numeric/kernels.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/params.h"
#include "numeric/fused.h"
#include "numeric/spline.h"

// The eight-lane type is passed by value between the inline helpers of the
// base set, where it has no AVX register: GCC notes the ABI difference, which
// cannot matter because no lane value crosses this file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace isa_base {
#include "numeric/lanes.h"
#include "separation/rules.h"
#include "numeric/kernels.inc"
}  // namespace isa_base

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#define KELVOR_LANES_V3 1
namespace isa_v3 {
#include "numeric/lanes.h"
#include "separation/rules.h"
#include "numeric/kernels.inc"
}  // namespace isa_v3
#undef KELVOR_LANES_V3
#pragma GCC pop_options

bool use_isa_v3() {
    static const bool v3 = [] {
        const char* forced = std::getenv("KELVOR_BASELINE_ISA");
        if (forced && std::strcmp(forced, "1") == 0) return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return v3;
}
