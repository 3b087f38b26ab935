// Fuzzes the EXITINFO.BBS records: the input is the whole file. A record read
// is written back over it, read again (same format code and session values)
// and written back again, which must give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/dropfile/exitinfo.h"
#include "session/od_control.h"

static void fuzz_check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "round trip: %s\n", what);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static od_control_t first;
    exitinfo_forget();
    memset(&od_control, 0, sizeof od_control);
    exitinfo_read_bytes(data, size, size);
    if (!od_control.od_extended_info)
        return 0;
    memcpy(&first, &od_control, sizeof first);

    uint8_t *out1, *out2;
    size_t len1, len2;
    fuzz_check(exitinfo_build(data, size, &out1, &len1) == 0, "first write-back");
    fuzz_check(len1 >= size, "the write-back is shorter than the file");
    fuzz_check(len1 <= size || len1 <= 644 || len1 == 1493, "the write-back grew past its record");
    exitinfo_forget();
    memset(&od_control, 0, sizeof od_control);
    exitinfo_read_bytes(out1, len1, len1);
    fuzz_check(od_control.od_extended_info && od_control.od_info_type == first.od_info_type, "format code");
    fuzz_check(strcmp(od_control.user_name, first.user_name) == 0, "user_name");
    fuzz_check(od_control.baud == first.baud, "baud");
    fuzz_check(od_control.user_ansi == first.user_ansi && od_control.user_avatar == first.user_avatar,
               "terminal");
    fuzz_check(od_control.user_menustackpointer == first.user_menustackpointer, "menu stack pointer");
    fuzz_check(memcmp(od_control.user_flags, first.user_flags, 4) == 0, "user_flags");
    // Every other session value too: a field read but written elsewhere, or
    // not written at all, shows here.
    fuzz_check(memcmp(&od_control, &first, sizeof first) == 0, "session values");
    fuzz_check(exitinfo_build(out1, len1, &out2, &len2) == 0, "second write-back");
    fuzz_check(len1 == len2 && memcmp(out1, out2, len1) == 0, "second write-back differs");
    free(out1);
    free(out2);
    return 0;
}
