// The supervision pass through time: a session set up by hand on a line the
// test controls, a clock that moves only when the test (or the wait) moves it,
// sysop keys from a script, and the end of the process caught as an exception.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/kit/chat.h"
#include "platform/kit/input.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/kit/output.h"
#include "platform/term/emulator.h"
#include "platform/term/screen.h"
#include "platform/os/signals.h"
#include "platform/console/statusline.h"
#include "session/dropfile/exitpath.h"
#include "session/dropfile/start.h"
#include "session/session.h"
#include "session/supervise/kernel.h"
#include "test_clock_poll.h"

namespace
{

struct ended {
    int code;
};

[[noreturn]] void throw_end(int code)
{
    throw ended{code};
}

// The clock: monotonic milliseconds the test sets; the wall clock may be
// stepped apart from it.
int64_t clock_ms;
int64_t wall_step;
const int64_t START_MS = 5000000;

int64_t clock_mono(void)
{
    return clock_ms;
}
time_t clock_wall(void)
{
    return (time_t)(1709287200 + clock_ms / 1000 + wall_step);
}
void clock_sleep(int64_t ms)
{
    clock_ms += ms;
}
const os_clock test_clock = {clock_mono, clock_wall, clock_sleep, test_clock_poll};

// Seconds since the session started.
int elapsed(void)
{
    return (int)((clock_ms - START_MS) / 1000);
}

// The caller's line.
struct {
    std::string out, in;
    bool carrier = true;
    std::vector<int> dtr;
    int timeout_seen_at = -1;  // second at which the timeout message went out
    int warning_seen_at = -1;  // second at which the inactivity warning went out
    int64_t timeout_seen_ms = -1;
    int64_t stalled_until_ms = 0;  // the caller takes no output before this (clock_ms)
    int64_t trickle_ms = 0;        // then takes one byte, and none for this long
} caller;

int elapsed(void);
extern const char TIMEOUT[];
extern const char WARN[];

int caller_write(const void *buf, size_t n)
{
    if (clock_ms < caller.stalled_until_ms)
        return 0;
    if (caller.trickle_ms > 0) {
        n = 1;
        caller.stalled_until_ms = clock_ms + caller.trickle_ms;
    }
    caller.out.append((const char *)buf, n);
    if (caller.timeout_seen_at < 0 && caller.out.find(TIMEOUT) != std::string::npos) {
        caller.timeout_seen_at = elapsed();
        caller.timeout_seen_ms = clock_ms;
    }
    if (caller.warning_seen_at < 0 && caller.out.find(WARN) != std::string::npos)
        caller.warning_seen_at = elapsed();
    return (int)n;
}
int caller_read(void *buf, size_t n)
{
    size_t take = caller.in.size() < n ? caller.in.size() : n;
    caller.in.copy((char *)buf, take);
    caller.in.erase(0, take);
    return (int)take;
}
os_handle caller_poll_fd(void)
{
    return -1;
}
int caller_carrier(void)
{
    return caller.carrier;
}
void caller_dtr(int on)
{
    caller.dtr.push_back(on);
}
void caller_drain(uint32_t)
{
}
void caller_close(void)
{
}
const line_backend caller_line = {"test",         caller_write, caller_read,  caller_poll_fd,
                                  caller_carrier, caller_dtr,   caller_drain, caller_close};

// The sysop's keys: each becomes available at its second of the session.
struct timed_key {
    int at;
    uint16_t key;
};
std::deque<timed_key> sysop;

int keys_present(void)
{
    return 1;
}
int keys_waiting(void)
{
    return !sysop.empty() && sysop.front().at <= elapsed();
}
uint16_t keys_get(void)
{
    uint16_t k = sysop.front().key;
    sysop.pop_front();
    return k;
}
const kernel_keyboard test_keys = {keys_present, keys_waiting, keys_get};

extern const char WARN[] =
    "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online.\n\r\n\r";
extern const char TIMEOUT[] = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";
const char NO_TIME[] = "\n\rSorry, you have used up your time for this session.\n\r\n\r";

const uint16_t ALT_H = 0x2300, ALT_L = 0x2600, ALT_D = 0x2000, ALT_C = 0x2E00, ALT_J = 0x2400, UP = 0x4800,
               DOWN = 0x5000;

int count(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        n++;
    return n;
}

const kernel_keyboard *console_keys;

class kernel_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock_ms = START_MS;
        wall_step = 0;
        os_set_clock(&test_clock);
        os_end_process_hook = throw_end;
        od_control = od_control_t{};
        od_control.od_info_type = OD_INFO_LOCAL;
        od_control.od_user_keyboard_on = 1;
        od_control.od_cur_attrib = -1;
        od_control.od_colour_char = '@';
        od_control.od_colour_delimiter = '`';
        od_control.od_chat_colour1 = 0x0C;
        od_control.od_chat_colour2 = 0x0F;
        od_control.od_inactivity_warning = WARN;
        od_control.od_inactivity_timeout = TIMEOUT;
        od_control.od_time_warning =
            "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r";
        od_control.od_no_time = NO_TIME;
        pdef_standard(20);
        if (kernel_keys != &test_keys)
            console_keys = kernel_keys;
        kernel_keys = &test_keys;
        sysop.clear();
        caller.out.clear();
        caller.in.clear();
        caller.carrier = true;
        caller.dtr.clear();
        caller.timeout_seen_at = -1;
        caller.warning_seen_at = -1;
        caller.timeout_seen_ms = -1;
        caller.stalled_until_ms = 0;
        caller.trickle_ms = 0;
        input_init(0);
        phys_init();
        exitpath_reset();
    }

    void TearDown() override
    {
        kernel_keys = console_keys;
        kernel_shell_run = od_spawnvpe;
        line_attach(nullptr);
        inited = 0;
        start_done = 0;
        os_set_clock(nullptr);
        os_end_process_hook = nullptr;
    }

    // A session as session start leaves it: remote on the test line unless
    // baud is 0, with minutes left, the cap applied and the timers started.
    void start(uint32_t baud, int16_t minutes)
    {
        od_control.baud = baud;
        od_control.user_ansi = 1;
        _file_bps = baud;
        od_control.user_timelimit = minutes;
        if (baud)
            line_attach(&caller_line);
        kernel_apply_cap();
        kernel_start_timers();
        door_start = os_now();
        inited = 1;
        start_done = 1;
    }

    int64_t due_ms = 0;  // what the last pass answered the wait

    // One pass at second s of the session; the exit code it ended with, or -1.
    int pass_at(int s)
    {
        clock_ms = START_MS + (int64_t)s * 1000;
        try {
            due_ms = kernel_pass();
        } catch (const ended &e) {
            return e.code;
        }
        return -1;
    }

    // One pass at millisecond ms of the session; as pass_at.
    int pass_at_ms(int64_t ms)
    {
        clock_ms = START_MS + ms;
        try {
            due_ms = kernel_pass();
        } catch (const ended &e) {
            return e.code;
        }
        return -1;
    }

    // The keys in the input buffer, taken.
    std::string keys()
    {
        std::string k;
        while (input_waiting())
            k += (char)od_get_key(0);
        return k;
    }

    // A pass every step seconds from from to to; the exit code and its second
    // in *at, or -1.
    int run(int from, int to, int *at, int step = 1)
    {
        for (int s = from; s <= to; s += step) {
            int code = pass_at(s);
            if (code >= 0) {
                *at = s;
                return code;
            }
        }
        return -1;
    }

    std::string sent()
    {
        line_flush();
        return caller.out;
    }

    bool hung_up() const
    {
        for (int d : caller.dtr)
            if (d == 0)
                return true;
        return false;
    }
};

TEST_F(kernel_test, idle_caller_is_warned_at_191_and_ended_at_201_whatever_the_system_clock_does)
{
    start(38400, 60);
    int at = -1;
    // The system clock steps back an hour, then forward two: nothing changes.
    EXPECT_EQ(run(0, 100, &at), -1);
    wall_step = -3600;
    EXPECT_EQ(run(101, 150, &at), -1);
    wall_step = 3600;
    EXPECT_EQ(run(151, 190, &at), -1);
    EXPECT_EQ(count(sent(), WARN), 0);
    EXPECT_EQ(pass_at(191), -1);
    EXPECT_EQ(count(sent(), WARN), 1);
    EXPECT_EQ(run(192, 300, &at), 4);
    EXPECT_EQ(at, 201);
    EXPECT_EQ(_exitreason, 4);
    std::string out = caller.out;
    EXPECT_EQ(count(out, WARN), 1);
    ASSERT_NE(out.find(TIMEOUT), std::string::npos);
    EXPECT_GT(out.find(TIMEOUT), out.find(WARN));
    EXPECT_TRUE(hung_up());
}

TEST_F(kernel_test, a_key_after_the_warning_clears_it_and_the_next_idle_period_warns_again)
{
    start(38400, 60);
    int at = -1;
    EXPECT_EQ(run(0, 195, &at), -1);
    sysop.push_back({196, 'a'});
    EXPECT_EQ(run(196, 196 + 190, &at), -1);
    EXPECT_EQ(input_peek(), 'a');
    EXPECT_EQ(count(sent(), WARN), 1);
    EXPECT_EQ(pass_at(196 + 191), -1);
    EXPECT_EQ(count(sent(), WARN), 2);
    EXPECT_EQ(run(196 + 192, 1000, &at), 4);
    EXPECT_EQ(at, 196 + 201);
}

TEST_F(kernel_test, five_minutes_give_the_warnings_3_2_1_0_and_the_expiry)
{
    start(38400, 5);
    od_control.od_inactivity = 0;
    std::vector<std::pair<int, std::string>> warnings;
    int code = -1, at = -1;
    for (int s = 0; s <= 400 && code < 0; s += 10) {
        caller.out.clear();
        code = pass_at(s);
        at = s;
        std::string out = sent();
        size_t w = out.find("only have ");
        if (w != std::string::npos)
            warnings.push_back({s, out.substr(w + 10, 1)});
        if (code >= 0) {
            ASSERT_NE(w, std::string::npos);
            EXPECT_LT(w, out.find(NO_TIME));
        }
    }
    std::vector<std::pair<int, std::string>> want = {{120, "3"}, {180, "2"}, {240, "1"}, {300, "0"}};
    EXPECT_EQ(warnings, want);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(at, 300);
    EXPECT_EQ(_exitreason, 3);
    EXPECT_FALSE(hung_up());
}

TEST_F(kernel_test, passes_held_up_for_minutes_catch_up_one_minute_a_pass)
{
    start(38400, 60);
    od_control.od_inactivity = 0;
    pass_at(0);
    std::vector<int> left;
    for (int i = 0; i < 6; i++) {
        pass_at(300);
        left.push_back(od_control.user_timelimit);
    }
    EXPECT_EQ(left, (std::vector<int>{59, 58, 57, 56, 55, 55}));
    // The catch-up makes the wait end at once; when caught up it waits again.
    EXPECT_GT(due_ms, clock_ms);
}

TEST_F(kernel_test, the_cap)
{
    struct row {
        uint16_t maxtime;
        int16_t minutes, limit, deduction;
    } rows[] = {
        {30, 45, 30, 15},       // capped; the exit path adds the 15 back
        {30, 20, 20, 0},        // below the cap
        {30, 30, 30, 0},        // at it
        {1441, 2000, 2000, 0},  // a cap above 1440 is ignored
        {0, 2000, 2000, 0},     // none
        {30, 0, 0, 0},          // no time left stays no time
        {30, -5, -5, 0},
    };
    for (const row &r : rows) {
        od_control.od_maxtime = r.maxtime;
        od_control.user_timelimit = r.minutes;
        kernel_apply_cap();
        EXPECT_EQ(od_control.user_timelimit, r.limit) << r.maxtime << " " << r.minutes;
        EXPECT_EQ(od_control.od_maxtime_deduction, r.deduction) << r.maxtime << " " << r.minutes;
        EXPECT_EQ(start_remaining, r.minutes);
        EXPECT_EQ(od_control.od_inactivity, 200);
        EXPECT_EQ(od_control.od_inactive_warning, 10);
    }
}

TEST_F(kernel_test, a_caller_arriving_with_no_time_is_ended_by_the_first_pass_despite_a_cap)
{
    for (int16_t minutes : {0, -3}) {
        SetUp();
        od_control.od_maxtime = 30;
        start(38400, minutes);
        EXPECT_EQ(pass_at(0), 3) << minutes;
        EXPECT_NE(caller.out.find(NO_TIME), std::string::npos);
        TearDown();
    }
}

TEST_F(kernel_test, a_byte_still_in_the_receive_buffer_past_the_deadline_does_not_save_the_caller)
{
    start(38400, 60);
    pass_at(0);
    caller.in = "x";
    EXPECT_EQ(pass_at(201), 4);
    EXPECT_EQ(input_waiting(), 0);
}

TEST_F(kernel_test, a_byte_read_at_the_deadline_keeps_the_session)
{
    start(38400, 60);
    pass_at(0);
    caller.in = "x";
    EXPECT_EQ(pass_at(200), -1);
    EXPECT_EQ(input_peek(), 'x');
    int at;
    EXPECT_EQ(run(201, 600, &at), 4);
    EXPECT_EQ(at, 401);
}

TEST_F(kernel_test, bytes_with_the_keyboard_off_keep_the_caller_alive_and_are_thrown_away)
{
    start(38400, 60);
    sysop.push_back({0, 0x2500});
    pass_at(0);
    EXPECT_EQ(od_control.od_user_keyboard_on, 0);
    int at = -1;
    for (int s = 100; s <= 900; s += 100) {
        caller.in = "zz";
        EXPECT_EQ(run(s - 99, s, &at), -1) << s;
    }
    EXPECT_EQ(input_waiting(), 0);
    sysop.push_back({901, 0x2500});
    caller.in = "k";
    pass_at(901);
    EXPECT_EQ(od_control.od_user_keyboard_on, 1);
    pass_at(902);
    EXPECT_EQ(input_peek(), 'k');
}

TEST_F(kernel_test, a_local_session_never_loses_carrier_and_its_keys_count_as_activity)
{
    start(0, 60);
    caller.carrier = false;
    sysop.push_back({150, 'q'});
    int at = -1;
    EXPECT_EQ(run(0, 340, &at), -1);
    EXPECT_EQ(input_peek(), 'q');
    EXPECT_EQ(run(341, 400, &at), 4);
    EXPECT_EQ(at, 351);
}

TEST_F(kernel_test, more_and_less_time_stop_at_1440_and_0)
{
    struct row {
        int16_t minutes;
        uint16_t key;
        int16_t after;
        int code;
    } rows[] = {
        {1439, UP, 1440, -1},
        {1440, UP, 1440, -1},
        {10, DOWN, 9, -1},
        {1, DOWN, 0, 3},  // ends in the same pass with the time-limit message
    };
    for (const row &r : rows) {
        SetUp();
        start(38400, r.minutes);
        sysop.push_back({0, r.key});
        EXPECT_EQ(pass_at(0), r.code) << r.minutes;
        EXPECT_EQ(od_control.user_timelimit, r.after) << r.minutes;
        if (r.code == 3) {
            EXPECT_NE(caller.out.find(NO_TIME), std::string::npos);
        }
        TearDown();
    }
}

TEST_F(kernel_test, a_time_key_ends_the_keys_of_its_pass)
{
    start(38400, 60);
    sysop.push_back({0, UP});
    sysop.push_back({0, UP});
    sysop.push_back({0, 'x'});
    pass_at(0);
    EXPECT_EQ(od_control.user_timelimit, 61);
    EXPECT_EQ(input_waiting(), 0);
    pass_at(1);
    pass_at(2);
    EXPECT_EQ(od_control.user_timelimit, 62);
    EXPECT_EQ(input_peek(), 'x');
}

TEST_F(kernel_test, which_sysop_keys_end_the_keys_of_their_pass)
{
    struct row {
        uint16_t key;
        bool stops;
    } rows[] = {
        {UP, true},
        {DOWN, true},
        {0x3100, true} /* Alt-N */,
        {0x2500, true} /* Alt-K */,
        {0x4300, false} /* F9 */,
        {0x011B, false} /* Escape outside a chat */,
        {'a', false},
    };
    for (const row &r : rows) {
        SetUp();
        start(0, 60);
        sysop.push_back({0, r.key});
        sysop.push_back({0, 'x'});
        pass_at(0);
        int first = input_waiting();
        pass_at(0);
        EXPECT_EQ(first == 0, r.stops) << std::hex << r.key;
        EXPECT_EQ(input_at(input_waiting() - 1), 'x') << std::hex << r.key;
        TearDown();
    }
}

// Row 25 of the local screen as text.
std::string status_bottom(void)
{
    std::string s;
    for (int c = 0; c < SCREEN_COLS; c++)
        s += (char)phys_screen.cells[24][c].ch;
    return s;
}

// The status line shows what it shows as of the last pass: a change made behind
// the pass's back shows at the next pass. It shows no clock, so an idle
// session's wait wakes for the minute count (which changes the time left), not
// for the line.
TEST_F(kernel_test, the_status_line_follows_at_the_next_pass_and_wakes_no_wait)
{
    start(38400, 60);
    od_control.od_inactivity = 0;
    pass_at(0);
    EXPECT_EQ(status_bottom().find("Time left"), std::string::npos);  // the line is off
    od_control.od_status_on = 1;
    pass_at(0);
    EXPECT_NE(status_bottom().find("Time left: 60 min"), std::string::npos) << status_bottom();
    EXPECT_EQ(due_ms, START_MS + 60 * 1000);
    od_control.user_timelimit = 50;  // changed behind the pass's back
    od_control.sysop_next = 1;
    pass_at(1);
    EXPECT_NE(status_bottom().find("Time left: 50 min  [Next]"), std::string::npos) << status_bottom();
    EXPECT_EQ(due_ms, START_MS + 60 * 1000);
    pass_at(60);
    EXPECT_NE(status_bottom().find("Time left: 49 min"), std::string::npos) << status_bottom();
    EXPECT_EQ(due_ms, START_MS + 120 * 1000);
}

TEST_F(kernel_test, the_sysop_keys_that_end_the_session)
{
    struct row {
        uint16_t key;
        int code;
        bool hangup;
        uint16_t security;
    } rows[] = {
        {ALT_H, 2, true, 50},
        {ALT_L, 2, true, 0},
        {ALT_D, 5, false, 50},
    };
    for (const row &r : rows) {
        SetUp();
        start(38400, 60);
        od_control.user_security = 50;
        sysop.push_back({5, 'a'});
        sysop.push_back({5, r.key});
        EXPECT_EQ(pass_at(5), r.code) << std::hex << r.key;
        EXPECT_EQ(_exitreason, r.code);
        EXPECT_EQ(hung_up(), r.hangup) << std::hex << r.key;
        EXPECT_EQ(od_control.user_security, r.security);
        TearDown();
    }
}

TEST_F(kernel_test, lost_carrier_ends_with_1_without_message_or_hang_up)
{
    start(38400, 60);
    pass_at(0);
    caller.out.clear();
    caller.carrier = false;
    int at;
    EXPECT_EQ(run(1, 5, &at), 1);
    EXPECT_EQ(_exitreason, 1);
    EXPECT_EQ(caller.out, "");
    EXPECT_FALSE(hung_up());
}

TEST_F(kernel_test, a_hang_up_signal_ends_remote_and_local_sessions_with_1)
{
    signals_install();
    for (uint32_t baud : {38400u, 0u}) {
        SetUp();
        start(baud, 60);
        pass_at(0);
        raise(SIGHUP);
        EXPECT_EQ(pass_at(1), 1) << baud;
        TearDown();
    }
}

TEST_F(kernel_test, a_chat_of_any_length_is_not_charged)
{
    start(38400, 60);
    sysop.push_back({10, ALT_C});
    // Half an hour of chat, the sysop typing every 30 seconds.
    for (int s = 20; s < 1800; s += 30)
        sysop.push_back({s, 'h'});
    sysop.push_back({1800, 0x011B});
    caller.in = "yo";
    EXPECT_EQ(pass_at(10), -1);
    EXPECT_FALSE(chat_active);
    EXPECT_GE(elapsed(), 1800);
    EXPECT_EQ(od_control.user_timelimit, 60);
    std::string out = sent();
    EXPECT_NE(out.find("yo"), std::string::npos);
    EXPECT_NE(out.find("hhh"), std::string::npos);
    char to_caller[32];
    int n = od_colour_command(to_caller, 0x0C, 0x0F, 0, 0);
    EXPECT_NE(out.find(std::string(to_caller, n) + "yo"), std::string::npos);
    // The next minute is counted a minute after the chat, not at once.
    int end = elapsed();
    pass_at(end + 30);
    EXPECT_EQ(od_control.user_timelimit, 60);
    pass_at(end + 61);
    EXPECT_EQ(od_control.user_timelimit, 59);
}

TEST_F(kernel_test, chat_lines_wrap_the_word_being_typed_and_backspace_erases)
{
    start(38400, 60);
    std::string typed = std::string(70, 'a') + " " + std::string(12, 'b') + "xy\b";
    sysop.push_back({0, ALT_C});
    for (char ch : typed)
        sysop.push_back({0, (uint16_t)(uint8_t)ch});
    sysop.push_back({0, ALT_C});
    EXPECT_EQ(pass_at(0), -1);
    std::string erase;
    for (int i = 0; i < 8; i++)
        erase += "\b \b";
    std::string want =
        std::string(70, 'a') + " " + std::string(8, 'b') + erase + "\r\n" + std::string(12, 'b') + "xy\b \b";
    EXPECT_NE(sent().find(want), std::string::npos) << sent();
}

TEST_F(kernel_test, waiting_for_a_key_wakes_for_the_warning_and_the_timeout)
{
    start(38400, 60);
    int code = -1;
    try {
        od_get_key(1);
    } catch (const ended &e) {
        code = e.code;
    }
    EXPECT_EQ(code, 4);
    EXPECT_EQ(caller.timeout_seen_at, 201);
    EXPECT_EQ(count(caller.out, WARN), 1);
    // The minute count went on meanwhile.
    EXPECT_EQ(od_control.user_timelimit, 57);
}

TEST_F(kernel_test, the_wait_ends_for_the_warning_and_the_timeout_whatever_the_limits)
{
    struct row {
        int16_t inactivity, warning, minutes;
        int code, warn_at, end_at;
    } rows[] = {
        {12, 10, 60, 4, 3, 13},
        {(int16_t)40000, 10, 1000, 4, 39991, 40001},  // above 32767: a long limit, not a negative one
        {200, -5, 60, 4, -1, 201},                    // a warning time below zero: none, the timeout on time
        {200, 300, 60, 4, 0, 201},                    // a warning time past the limit: warned at once
        {0, 10, 5, 3, -1, 300},                       // no limit: the time limit ends the wait
    };
    for (const row &r : rows) {
        SetUp();
        start(38400, r.minutes);
        od_control.od_inactivity = r.inactivity;
        od_control.od_inactive_warning = r.warning;
        int code = -1;
        try {
            od_get_key(1);
        } catch (const ended &e) {
            code = e.code;
        }
        EXPECT_EQ(code, r.code) << r.inactivity << " " << r.warning;
        // A timeout's hang-up waits for the carrier afterwards: its message tells when it came.
        EXPECT_EQ(code == 4 ? caller.timeout_seen_at : elapsed(), r.end_at)
            << r.inactivity << " " << r.warning;
        EXPECT_EQ(caller.warning_seen_at, r.warn_at) << r.inactivity << " " << r.warning;
        TearDown();
    }
}

TEST_F(kernel_test, the_wait_ends_as_the_second_of_the_event_begins_not_up_to_a_second_later)
{
    clock_ms = START_MS + 900;  // the session starts late in a second
    start(38400, 60);
    EXPECT_THROW(od_get_key(1), ended);
    EXPECT_EQ(caller.warning_seen_at, 191);
    EXPECT_EQ(caller.timeout_seen_ms - START_MS, 201000);
}

TEST_F(kernel_test, keys_left_behind_a_time_key_are_taken_without_waiting_for_the_next_event)
{
    start(38400, 60);
    sysop.push_back({0, UP});
    sysop.push_back({0, UP});
    sysop.push_back({0, 'x'});
    EXPECT_EQ(od_get_key(1), 'x');
    EXPECT_EQ(elapsed(), 0);
    EXPECT_EQ(od_control.user_timelimit, 62);
}

TEST_F(kernel_test, the_callers_escape_sequences_are_taken_whole_across_reads_and_passes)
{
    start(38400, 60);
    // (The line is looked at every 20 ms: the steps are further apart.)
    struct step {
        int64_t at_ms;
        const char *bytes;
        const char *keys;  // in the buffer after the pass
    } steps[] = {
        // clang-format off
        {0, "1\x1b[", "1"},  // Left, split between two reads
        {50, "D2", "2"},
        {100, "\x1bO", ""},  // F2, split with a pause just short of the limit
        {299, "Q3", "3"},
        {320, "\x1b[1", ""}, // cut off by a pause: dropped, the next byte counts
        {520, "", ""},
        {600, "~4", "~4"},
        {700, "\x1b", ""},   // Escape, then a letter in the next read
        {750, "q", "\x1bq"},
        // clang-format on
    };
    for (const step &s : steps) {
        caller.in += s.bytes;
        EXPECT_EQ(pass_at_ms(s.at_ms), -1);
        EXPECT_EQ(keys(), s.keys) << s.at_ms;
    }
    // A sequence cut by the bytes one pass takes, the rest read much later.
    caller.in = std::string(255, 'a') + "\x1b[Cb";
    pass_at_ms(1000);
    EXPECT_EQ(keys(), std::string(255, 'a'));
    pass_at_ms(5000);
    EXPECT_EQ(keys(), "b");
}

TEST_F(kernel_test, a_lone_escape_from_the_caller_wakes_the_wait_after_the_pause)
{
    start(38400, 60);
    pass_at_ms(0);
    caller.in = "\x1b";
    clock_ms += 50;  // read by the next pass
    EXPECT_EQ(od_get_key(1), 0x1B);
    EXPECT_EQ(clock_ms - START_MS, 250);
    // A whole sequence gives no key: the wait goes on to the timeout.
    caller.in = "\x1b[B";
    EXPECT_THROW(od_get_key(1), ended);
    EXPECT_EQ(input_waiting(), 0);
}

// The sysop's shell, five minutes of it, while the caller types a key.
int five_minute_shell(void)
{
    clock_ms += 300000;
    caller.in += "z";
    return 0;
}

TEST_F(kernel_test, shell_time_is_not_charged_and_the_idle_period_starts_at_its_return)
{
    start(38400, 60);
    kernel_shell_run = five_minute_shell;
    sysop.push_back({10, ALT_J});
    EXPECT_EQ(pass_at(10), -1);
    EXPECT_EQ(elapsed(), 310);
    EXPECT_EQ(input_peek(), 'z');
    // The first minute, due at 60, comes 300 seconds later.
    EXPECT_EQ(pass_at(359), -1);
    EXPECT_EQ(od_control.user_timelimit, 60);
    EXPECT_EQ(pass_at(360), -1);
    EXPECT_EQ(od_control.user_timelimit, 59);
    // Idle since the shell returned: timed out 201 seconds after it.
    int at = -1;
    EXPECT_EQ(run(361, 1000, &at), 4);
    EXPECT_EQ(at, 511);
}

// A listing longer than the line's buffer for a caller who has stopped
// reading: the flush waits for room, and the supervision goes on meanwhile.
TEST_F(kernel_test, a_caller_who_stops_reading_is_ended_by_what_comes_first_at_its_time)
{
    struct row {
        const char *what;
        int16_t inactivity, minutes;
        int stops_at;        // the second the caller stops reading
        int64_t trickle_ms;  // or reads a byte at a time
        int code, end_at;
    } rows[] = {
        {"inactivity", 10, 60, 0, 0, 4, 11},
        {"the time limit", 0, 1, 45, 0, 3, 60},
        {"the stall limit", 0, 60, 0, 0, 1, LINE_STALL_MS / 1000},
        {"the stall limit, later", 0, 60, 100, 0, 1, 100 + LINE_STALL_MS / 1000},
        // Never stalled, so never lost; the end's output is not waited for past its bound.
        {"inactivity, a byte at a time", 10, 60, 0, 400, 4, 11 + LINE_ENDING_MS / 1000},
    };
    std::string listing(200000, 'x');
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        start(38400, r.minutes);
        od_control.od_inactivity = r.inactivity;
        clock_ms = START_MS + r.stops_at * 1000;
        platform_run_kernel();  // as the door's output runs it, keeping the pass's deadline for the wait
        caller.stalled_until_ms = r.trickle_ms ? 0 : INT64_MAX;
        caller.trickle_ms = r.trickle_ms;
        int code = -1;
        try {
            od_disp(listing.data(), (uint16_t)60000, 1);
            od_disp_str(listing.c_str());
        } catch (const ended &e) {
            code = e.code;
        }
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(elapsed(), r.end_at);
        EXPECT_EQ(_exitreason, r.code);
        TearDown();
    }
}

TEST_F(kernel_test, what_the_pass_says_during_a_stall_goes_behind_what_waited_and_nothing_is_lost)
{
    start(38400, 60);
    od_control.od_inactivity = 20;  // the warning at 11 seconds, the pass before the caller reads again
    caller.stalled_until_ms = START_MS + 11000;
    platform_run_kernel();
    std::string listing(100000, 'x');
    try {
        od_disp_str(listing.c_str());
    } catch (const ended &e) {
        FAIL() << "ended with " << e.code << " at " << elapsed();
    }
    EXPECT_EQ(elapsed(), 11);
    EXPECT_EQ(caller.warning_seen_at, 11);
    std::string out = sent();
    size_t at = out.find(WARN);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, 0u);  // behind the buffer that waited for room
    EXPECT_TRUE(out.erase(at, strlen(WARN)) == listing) << "the listing is not whole around the warning";
}

TEST_F(kernel_test, a_pass_after_the_end_starts_no_new_session)
{
    start(38400, 60);
    sysop.push_back({0, ALT_D});
    EXPECT_EQ(pass_at(0), 5);
    EXPECT_EQ(inited, 0);
    // A session start here would look for a drop file and end the process.
    od_control.user_timelimit = 0;
    EXPECT_EQ(pass_at(1), -1);
    EXPECT_EQ(inited, 0);
}

TEST(kernel_format_warning, formats_the_minutes_and_nothing_else)
{
    struct row {
        const char *fmt;
        int value, size;
        const char *want;
    } rows[] = {
        {"only %d minute(s)", 3, 64, "only 3 minute(s)"},
        {"%d and %d", 2, 64, "2 and %d"},
        {"%s %n %d", 1, 64, "%s %n 1"},
        {"100%% %d", -1, 64, "100% -1"},
        {"abcdefgh", 0, 5, "abcd"},
        {"left %d", 1440, 8, "left 14"},
    };
    for (const row &r : rows) {
        char out[64];
        kernel_format_warning(out, r.size, r.fmt, r.value);
        EXPECT_STREQ(out, r.want) << r.fmt;
    }
}

}  // namespace
