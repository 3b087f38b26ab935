// Fuzzes the CALLINFO.BBS reader.
#include "fuzz_dropfile_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_text_format(read_callinfo, false, data, size);
}
