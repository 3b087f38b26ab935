// Fuzzes the DOOR.SYS reader (both forms), its write-back and the reading of that.
#include "fuzz_dropfile_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_text_format(read_doorsys, true, data, size);
}
