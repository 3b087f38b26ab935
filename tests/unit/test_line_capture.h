// A line the tests can see: a backend that keeps what the door sends and
// hands out scripted input, attached in place of a real line, plus a reset of
// the session fields the input and output calls read.
#pragma once

#include <string>

#include "platform/kit/input.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/term/emulator.h"
#include "platform/term/screen.h"
#include "session/od_control.h"

namespace capture
{

inline std::string sent;      // everything written to the line
inline std::string incoming;  // bytes the line will give on reads

inline int write(const void *buf, size_t n)
{
    sent.append((const char *)buf, n);
    return (int)n;
}

inline int read(void *buf, size_t n)
{
    size_t take = incoming.size() < n ? incoming.size() : n;
    incoming.copy((char *)buf, take);
    incoming.erase(0, take);
    return (int)take;
}

inline os_handle poll_fd(void)
{
    return -1;
}
inline int carrier(void)
{
    return 1;
}
inline void dtr(int)
{
}
inline void drain(uint32_t)
{
}
inline void close(void)
{
}

inline const line_backend backend = {"capture", write, read, poll_fd, carrier, dtr, drain, close};

// A remote ANSI caller on the capture line, no supervision, empty buffers.
inline void reset(void)
{
    od_kernel_hook = nullptr;
    od_control = od_control_t{};
    od_control.baud = 38400;
    od_control.user_ansi = 1;
    od_control.od_cur_attrib = -1;
    od_control.od_colour_delimiter = '`';
    od_control.od_colour_char = '@';
    od_control.od_list_stop = 1;
    od_control.od_list_pause = 1;
    line_attach(&backend);
    input_init(0);
    phys_init();
    sent.clear();
    incoming.clear();
}

// What the caller has been sent since the last call.
inline std::string take(void)
{
    line_flush();
    std::string s = sent;
    sent.clear();
    return s;
}

}  // namespace capture
