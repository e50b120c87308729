// Fuzz target: the data-file reader (header, rows, row checks) on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cli/params.h"
#include "fuzz_support.h"
#include "io/filerec.h"
#include "io/reader.h"
#include "memory/workarrays.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
    reset_run_state();
    // The first byte picks the window and the header rule, the rest is the file.
    const uint8_t mode = size ? bytes[0] : 0;
    params.preq = params.npoints = 2 + (mode & 7);
    params.nskip = (mode >> 3) & 3;
    sw.oldformat = (mode & 0x20) ? 1 : 0;
    sw.checksize = (mode & 0x40) ? 1 : 0;
    params.ndil = 4;
    if (!iv) iv = obtain<float>(384, "iv %ld", 0);
    std::FILE* fp = fmemopen(const_cast<uint8_t*>(size > 1 ? bytes + 1 : bytes), size > 1 ? size - 1 : 1, "r");
    if (!fp) return 0;
    frec().filename = "fuzz.dat";
    frec().datafp = fp;
    try {
        read_data_and_mask();
    } catch (const FatalEnd&) {
    }
    std::fclose(frec().datafp);
    frec().datafp = nullptr;
    data.reset();
    return 0;
}
