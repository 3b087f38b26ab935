// Fuzzes the DOOR32.SYS reader, its write-back and the reading of that: the
// common round trip of the drop-file fuzzers, and beside it the values only
// DOOR32.SYS gives the same the second time round, a speed and a time that
// never make the session local or empty, and nothing before line 9 changed
// by the write-back.
#include "fuzz_dropfile_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_text_format(read_door32, true, data, size);

    df_test_reset();
    if (fuzz_read(read_door32, data, size) != 0)
        return 0;
    fuzz_check(od_control.baud != 0, "a speed of 0 makes the session local");
    fuzz_check(od_control.user_timelimit >= 1, "at least a minute");
    const int32_t handle = od_control.od_line_handle;
    const uint16_t node = od_control.od_node;
    const od_flag avatar = od_control.user_avatar;
    std::string out;
    fuzz_check(df_test_write_back(out), "write-back");
    df_test_reset();
    fuzz_check(fuzz_read(read_door32, (const uint8_t *)out.data(), out.size()) == 0,
               "reading the write-back");
    fuzz_check(od_control.od_line_handle == handle, "od_line_handle");
    fuzz_check(od_control.od_node == node, "od_node");
    fuzz_check(od_control.user_avatar == avatar, "user_avatar");

    // Lines 1 to 8, the byte-order mark included, come back byte for byte.
    const std::string in((const char *)data, size);
    size_t at = 0;
    for (int line = 1; line <= 8; line++)
        at = in.find('\n', at) + 1;
    fuzz_check(out.compare(0, at, in, 0, at) == 0, "a line before line 9 changed");
    return 0;
}
