// Separates a noisy series with a burst through the library and prints how
// much of each part the burst region holds.
#include <kelvor/kelvor.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    std::vector<float> x(1024);
    for (int i = 0; i < 1024; ++i)
        x[i] = std::sin(0.05f * i) + (i > 400 && i < 460 ? 4.0f * std::sin(0.8f * i) : 0.0f) +
               0.3f * std::sin(12.9898f * i * i);
    try {
        kelvor::Separator separator(kelvor::Options::from_switches("-P1024 -F64 -V0.3"));
        const kelvor::Result r = separator.separate(x);
        double strong = 0, weak = 0;
        for (int i = 400; i < 460; ++i) strong += r.strong[i] * r.strong[i], weak += r.weak[i] * r.weak[i];
        std::printf("burst region: strong %.3f, weak %.3f\n", strong, weak);
    } catch (const kelvor::Error& e) {
        std::fprintf(stderr, "%s", e.what());
        return e.status();
    }
}
