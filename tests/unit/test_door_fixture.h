// What the door's tests share: a remote ANSI caller on a capture line, keys
// typed ahead or as the door waits for them (and the sysop's chat meanwhile), a test clock whose door sleeps
// are only counted (a wait for a key that never comes throws), a
// process end that throws, a fresh working directory, and the colour in which
// a piece of the caller's output was drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/ostrel.h"
#include "platform/kit/chat.h"
#include "platform/term/emulator.h"
#include "platform/os/os.h"
#include "platform/kit/output.h"
#include "platform/term/screen.h"
#include "session/config/config.h"
#include "session/dropfile/exitpath.h"
#include "session/session.h"
#include "test_line_capture.h"

namespace doorfix
{

struct ended {  // the process would end with this code
    int code;
};
struct key_wait {
};  // the door waited for a key that was never typed

inline int64_t clock_ms;
inline std::vector<int64_t> sleeps;         // the door's sleeps, in order
inline std::function<void(void)> on_sleep;  // runs after each door sleep
inline std::string when_waiting;            // keys typed one by one as the door waits
const char SYSOP_CHAT = '\x01';             // in when_waiting: the sysop starts a chat, or ends it

inline int64_t mono(void)
{
    return clock_ms;
}
inline time_t wall(void)
{
    return 1700000000 + clock_ms / 1000;
}
inline void sleep_ms(int64_t ms)
{
    clock_ms += ms;
    sleeps.push_back(ms);
    if (on_sleep)
        on_sleep();
}
// The wait's poll: what is ready is taken; a wait with a limit (the pause
// between two tries of an open) is a door sleep; a wait with none is the
// wait for input: the next key typed as the door waits, or key_wait.
inline int poll(os_wait_entry *fds, int n, int timeout_ms)
{
    int r = os_real_clock.poll(fds, n, 0);
    if (r != 0)
        return r;
    if (timeout_ms > 0) {
        os_sleep_ms(timeout_ms);
    } else if (timeout_ms < 0) {
        if (when_waiting.empty())
            throw key_wait{};
        char key = when_waiting[0];
        when_waiting.erase(0, 1);
        if (key != SYSOP_CHAT)
            add_to_buffer((uint8_t)key, 1);
        else if (chat_active)
            chat_stop();
        else
            od_chat();  // its own waits come back here
    }
    return 0;
}
inline const os_clock test_clock = {mono, wall, sleep_ms, poll};

[[noreturn]] inline void end_process(int code)
{
    throw ended{code};
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Keys typed ahead, as the sysop's keyboard gives them.
inline void type(const std::string &keys)
{
    for (unsigned char c : keys)
        add_to_buffer(c, 1);
}

// The colour current when the caller's terminal reached the first byte of
// text in out (the output's colour commands run through an emulator);
// -1 when text is not in out.
inline int colour_of(const std::string &out, const std::string &text, size_t from = 0)
{
    size_t at = out.find(text, from);
    if (at == std::string::npos)
        return -1;
    static screen s;
    emulator e;
    screen_init(&s);
    emu_init(&e, &s);
    emu_feed(&e, out.data(), at);
    return s.attr;
}

// Everything outside the colour commands, so texts can be compared whole.
inline std::string plain(const std::string &out)
{
    std::string s;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            size_t j = i + 2;
            while (j < out.size() && (isdigit((unsigned char)out[j]) || out[j] == ';'))
                ++j;
            i = j;
            continue;
        }
        s += out[i];
    }
    return s;
}

inline size_t count(const std::string &hay, const std::string &needle)
{
    size_t n = 0;
    for (size_t p = 0; (p = hay.find(needle, p)) != std::string::npos; p += needle.size())
        ++n;
    return n;
}

class Door : public ::testing::Test
{
protected:
    std::string dir, old_dir;

    void SetUp() override
    {
        capture::reset();
        inited = 1;  // od_init and od_exit need no new session
        exitpath_reset();
        config_fill_tables();
        clock_ms = 1000000;
        sleeps.clear();
        on_sleep = nullptr;
        when_waiting.clear();
        os_set_clock(&test_clock);
        os_end_process_hook = end_process;
        name_search_color = state_search_color = phone_search_color = result_color = 3;
        line_num = 0;
        continuous = FALSE;
        char tmpl[] = "/tmp/test_door_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    void TearDown() override
    {
        on_sleep = nullptr;
        od_kernel_hook = nullptr;
        os_end_process_hook = nullptr;
        os_set_clock(nullptr);
        if (chdir(old_dir.c_str()) != 0)
            ADD_FAILURE() << "chdir back";
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }

    void list(const std::string &bytes) { write_file(dir + "/REGLIST.TXT", bytes); }

    // Runs a browsing operation until it returns or waits for a key that was
    // not typed; returns what the caller was sent.
    std::string run(void (*operation)(void), bool *waited = nullptr)
    {
        bool w = false;
        od_set_attrib(7);  // as the menu leaves it
        try {
            operation();
        } catch (key_wait &) {
            w = true;
        }
        if (waited)
            *waited = w;
        return capture::take();
    }
};

// A board line: the name in columns 1-39, the number from column 40.
inline std::string board(const std::string &name, const std::string &phone = "913-555-0100")
{
    std::string s = name;
    s.resize(39, ' ');
    return s + phone + "  14400\r\n";
}

}  // namespace doorfix
