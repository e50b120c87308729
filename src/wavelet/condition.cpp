// Conditioning of one series before the transform: optional mirror padding,
// window and mean removal, symmetric extension to nfft, and the window
// columns of the coefficients.
#include "wavelet/condition.h"

#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "cli/params.h"
#include "numeric/stats.h"
#include "wavelet/morlet.h"

thread_local float datamean = 0.0f;
thread_local float maskmax = 0.0f;
thread_local float thr_mask = 0.0f;

int mirror_pad(float* series, int P, int nmir, int offset) {
    if (offset != 0)
        for (int i = 0; i < P; ++i) series[i] = series[offset + i];
    // Descending, so the shift right never overwrites a value still to be moved.
    for (int i = P - 1; i >= 0; --i) series[nmir + i] = series[i];

    const bool taper = sw.mirror == 1;
    const int last = nmir + P - 1;
    for (int d = 1; d <= nmir; ++d) {
        const float w = taper ? static_cast<float>(nmir - d) / static_cast<float>(nmir) : 1.0f;
        series[nmir - d] = series[nmir + d] * w;
        series[last + d] = series[last - d] * w;
    }
    // The program's own line; the library prints nothing.
    if (!taper && !library_sink) {
        progress_flush();
        stream_text(stdout, "mirronly\n");
    }
    return 0;
}

void sym_extend(const float* window) {
    const int n = params.npoints;
    const int h = n / 2;
    float* s = sig.get();
    for (int i = 0; i < n; ++i) s[h + i] = window[i];
    for (int i = 0; i < h; ++i) s[i] = window[h - 1 - i];
    for (int i = 0; i < h; ++i) s[n + h + i] = window[n - 1 - i];
    // Odd n, or n lowered below nfft/2, leaves a tail that no piece covers:
    // keep it at 0 so the transform input is always defined.
    for (int i = n + 2 * h; i < params.nfft; ++i) s[i] = 0.0f;
}

namespace {

// Window of npoints values into sigx2 with its mean removed; returns the mean.
float window_demeaned(float* series) {
    const int n = params.npoints;
    if (sw.mirror != 0) mirror_pad(series, params.preq, params.nmir, params.nskip);
    // The padded window always sits at the front.
    const int start = sw.mirror != 0 ? 0 : params.nskip;
    float* w = sigx2.get();
    for (int i = 0; i < n; ++i) w[i] = series[start + i];
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += w[i];
    const float mean = sum / static_cast<float>(n);
    for (int i = 0; i < n; ++i) w[i] = w[i] - mean;
    return mean;
}

}  // namespace

void condition_mask() {
    window_demeaned(maskdata.get());
    sym_extend(sigx2.get());
    const int n = params.npoints;
    // The window columns h .. h + n - 1 of every scale go straight into sigm.
    transform_sig_into(sigm, n / 2, n, 0);
    maskmax = 0.0f;
    for (int i = 0; i < params.ndil; ++i) {
        const Cpx* row = sigm[i];
        for (int t = 0; t < n; ++t) {
            const float m = cmag(row[t]);
            if (maskmax < m || m != m) maskmax = m;  // a NaN sticks: nothing compares above it
        }
    }
    if (!std::isfinite(maskmax)) {
        // A NaN's sign is no part of the message.
        report_msg("PANIC: Largest modulus of the transform is not finite (%G): %s\n",
                   std::fabs(static_cast<double>(maskmax)),
                   params.maskfn.c_str());
        fatal_exit(5);
    }
    thr_mask = maskmax * params.epss;
}

void condition_data(bool compact_form) {
    datamean = window_demeaned(data.get());
    sym_extend(sigx2.get());
    const int n = params.npoints;
    // The window columns h .. h + n - 1 of every scale go straight into siga.
    if (compact_form)
        transform_sig_compact(n / 2, n);
    else
        transform_sig_into(siga, n / 2, n, 0);
}
