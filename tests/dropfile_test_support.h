// What the drop-file unit tests and fuzzers share: a clean session record
// with the kept-line buffers session start obtains, a format's reader run on
// an open stream as if it were the drop file, and the write-back the current
// format code would write.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/files.h"
#include "session/dropfile/formats.h"
#include "session/dropfile/start.h"
#include "session/od_control.h"

// Empties the session record and what an earlier read kept; obtains the 25
// kept-line buffers as session start would.
inline void df_test_reset()
{
    dropfile_forget();
    memset(&od_control, 0, sizeof od_control);
    for (char *&p : storestr) {
        if (!p)
            p = (char *)calloc(1, 81);
        p[0] = '\0';
    }
}

// Runs reader on fp, read from its start, and closes fp; returns the
// reader's answer.
inline int df_test_read_stream(int (*reader)(text_file *), FILE *fp)
{
    text_file tf;
    text_attach(&tf, fp);
    int rc = reader(&tf);
    text_close(&tf);
    return rc;
}

// Builds the write-back of the current format code into out; false when the
// writer declines (out is then left empty).
inline bool df_test_write_back(std::string &out)
{
    out.clear();
    char *bytes;
    size_t len;
    if (dropfile_build(&bytes, &len) != 0)
        return false;
    out.assign(bytes, len);
    free(bytes);
    return true;
}
