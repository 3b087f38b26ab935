// Shared by the drop-file fuzzers: reads the input as a drop file; for the
// formats written back, writes it back, reads that again and checks that the
// session holds the same values and that a second write-back is the same
// bytes (the write-back is a fixed point).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/dropfile_test_support.h"

// Runs reader on size bytes; -2 when the bytes cannot be opened as a file.
static int fuzz_read(int (*reader)(text_file *), const uint8_t *data, size_t size)
{
    if (size == 0)
        return -2;
    FILE *fp = fmemopen((void *)data, size, "rb");
    if (!fp)
        return -2;
    return df_test_read_stream(reader, fp);
}

static void fuzz_check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "round trip: %s\n", what);
        abort();
    }
}

// The fields every text format fills, compared between two reads.
static void fuzz_same_session(const od_control_t &a, const od_control_t &b)
{
    fuzz_check(a.od_info_type == b.od_info_type, "format code");
    fuzz_check(strcmp(a.user_name, b.user_name) == 0, "user_name");
    fuzz_check(a.user_timelimit == b.user_timelimit, "user_timelimit");
    fuzz_check(a.user_ansi == b.user_ansi, "user_ansi");
    fuzz_check(a.user_rip == b.user_rip, "user_rip");
    fuzz_check(a.baud == b.baud, "baud");
    if (a.baud != 0)
        fuzz_check(a.port == b.port, "port");
    fuzz_check(a.user_security == b.user_security, "user_security");
    fuzz_check(a.user_num == b.user_num, "user_num");
    fuzz_check(strcmp(a.user_password, b.user_password) == 0, "user_password");
    fuzz_check(strcmp(a.user_location, b.user_location) == 0, "user_location");
    fuzz_check(strcmp(a.user_handle, b.user_handle) == 0, "user_handle");
    fuzz_check(a.user_uploads == b.user_uploads && a.user_downloads == b.user_downloads, "transfers");
    fuzz_check(a.user_todayk == b.user_todayk && a.user_upk == b.user_upk && a.user_downk == b.user_downk,
               "kilobytes");
    fuzz_check(a.user_numcalls == b.user_numcalls, "user_numcalls");
    fuzz_check(strcmp(a.user_logintime, b.user_logintime) == 0, "user_logintime");
    fuzz_check(strcmp(a.sysop_name, b.sysop_name) == 0, "sysop_name");
    fuzz_check(strcmp(a.user_birthday, b.user_birthday) == 0, "user_birthday");
}

static int fuzz_text_format(int (*reader)(text_file *), bool written_back, const uint8_t *data, size_t size)
{
    static od_control_t first;
    df_test_reset();
    if (fuzz_read(reader, data, size) != 0 || !written_back)
        return 0;
    first = od_control;

    std::string out1, out2;
    fuzz_check(df_test_write_back(out1), "first write-back");
    df_test_reset();
    fuzz_check(fuzz_read(reader, (const uint8_t *)out1.data(), out1.size()) == 0, "reading the write-back");
    fuzz_same_session(first, od_control);
    fuzz_check(df_test_write_back(out2), "second write-back");
    fuzz_check(out1 == out2, "second write-back differs");
    return 0;
}
