// Fuzzes the SFDOORS.DAT reader, its write-back and the reading of that.
#include "fuzz_dropfile_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_text_format(read_sfdoors, true, data, size);
}
