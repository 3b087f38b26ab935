// The input buffer and the input calls: what a caller's terminal sends
// cleaned into keys, line input with its editing and range, answers to a set
// of keys, and the passes the calls run.
#include <gtest/gtest.h>

#include <poll.h>

#include <string>

#include "platform/kit/input.h"
#include "platform/kernel_hook.h"
#include "platform/os/os.h"
#include "session/session.h"
#include "session/supervise/kernel.h"
#include "test_clock_poll.h"
#include "test_line_capture.h"

namespace
{

class Input : public ::testing::Test
{
protected:
    void SetUp() override { capture::reset(); }

    // Keys as the caller's terminal sends them.
    static void remote(const std::string &bytes)
    {
        for (unsigned char b : bytes)
            add_to_buffer(b, 0);
    }
    static std::string drain_keys()
    {
        std::string keys;
        while (input_waiting())
            keys += (char)od_get_key(0);
        return keys;
    }
};

TEST_F(Input, EnterAndDeleteFromTheCaller)
{
    struct {
        const char *in;
        size_t len;
        const char *keys;
        size_t keys_len;
    } cases[] = {
        {"a\r\nb", 4, "a\rb", 3}, {"a\r\0b", 4, "a\rb", 3},
        {"\r\r\n", 3, "\r\r", 2}, {"\n\0x", 3, "\n\0x", 3},  // only right after a CR
        {"\r\n\n", 3, "\r\n", 2},                            // one byte is dropped, not more
        {"ab\x7f", 3, "ab\b", 3},
    };
    for (const auto &c : cases) {
        capture::reset();
        remote(std::string(c.in, c.len));
        EXPECT_EQ(drain_keys(), std::string(c.keys, c.keys_len));
    }
    // the sysop's keys are taken as they are
    add_to_buffer('\r', 1);
    add_to_buffer('\n', 1);
    add_to_buffer(0x7F, 1);
    EXPECT_EQ(drain_keys(), "\r\n\x7f");
}

TEST_F(Input, BufferDropsBytesBeyondItsSize)
{
    input_init(4);
    remote("abcdef");
    EXPECT_EQ(drain_keys(), "abcd");
    input_init(0);  // 0 means 256
    for (int i = 0; i < 300; i++)
        add_to_buffer('x', 1);
    EXPECT_EQ(input_waiting(), 256);
}

TEST_F(Input, GetKeyWithoutWaiting)
{
    EXPECT_EQ(od_get_key(0), 0);
    add_to_buffer(0xE1, 1);
    EXPECT_EQ(input_peek(), 0xE1);
    EXPECT_EQ(od_get_key(0), 0xE1);
}

TEST_F(Input, InputStrEditsAndEchoes)
{
    // Backspace at empty does nothing; a DEL erases; CR LF is one Enter, so
    // the LF does not end the next line too
    remote(std::string("\bab\x7f"
                       "c\r\nnext\r",
                       13));
    char buf[32];
    od_input_str(buf, 25, ' ', 'z');
    EXPECT_STREQ(buf, "ac");
    EXPECT_EQ(capture::take(), "ab\b \bc\n\r");
    od_input_str(buf, 25, ' ', 'z');
    EXPECT_STREQ(buf, "next");
}

TEST_F(Input, InputStrRangeAndLength)
{
    // phone range: letters and '{' dropped silently; the 26th character is not taken
    std::string typed = "913-a{";
    typed += std::string(30, '5');
    remote(typed + "\r");
    char buf[32];
    od_input_str(buf, 25, ' ', '9');
    EXPECT_EQ(std::string(buf), "913-" + std::string(21, '5'));
    EXPECT_EQ(capture::take(), "913-" + std::string(21, '5') + "\n\r");

    // bytes above 0x7F compare unsigned
    remote("\xe1\x80x\r");
    od_input_str(buf, 25, ' ', '\xe1');
    EXPECT_STREQ(buf, "\xe1\x80x");

    // a Backspace after a full line frees a place
    remote(std::string(26, 'q') + "\bz\r");
    od_input_str(buf, 25, ' ', 'z');
    EXPECT_EQ(std::string(buf), std::string(24, 'q') + "z");

    // empty input still ends the line
    remote("\r");
    od_input_str(buf, 25, ' ', 'z');
    EXPECT_STREQ(buf, "");
    capture::take();
}

TEST_F(Input, GetAnswerMatchesEitherCaseAndDiscardsOthers)
{
    remote("x6\rq");
    EXPECT_EQ(od_get_answer("12345QR"), 'Q');
    EXPECT_EQ(input_waiting(), 0);
    remote("n");
    EXPECT_EQ(od_get_answer("SN\r"), 'N');
    remote("z\r");
    EXPECT_EQ(od_get_answer("SN\r"), '\r');
    remote("R");
    EXPECT_EQ(od_get_answer("r"), 'r');
    EXPECT_EQ(capture::take(), "");  // nothing echoed
}

int passes;
int keys_at_pass;
int64_t count_pass(void)
{
    passes++;
    keys_at_pass = input_waiting();
    return 0;
}

// Emptying the key buffer also drops what the line has received and the
// supervision has not yet taken into it, so no typed-ahead key survives.
TEST_F(Input, ClearKeyBufferDropsReceivedBytesToo)
{
    capture::incoming = "xyz";
    EXPECT_EQ(_com_getchar(), 'x');  // the line has read all three
    add_to_buffer('a', 0);
    od_clear_keybuffer();
    EXPECT_EQ(input_waiting(), 0);
    EXPECT_EQ(_com_getchar(), -1);
    capture::incoming = "n";  // what comes after is kept
    EXPECT_EQ(_com_getchar(), 'n');
}

// Feeds one key on the third pass, as the supervision would from the line;
// each pass has work due at once, so each wait ends at once.
int64_t key_on_third_pass(void)
{
    if (++passes == 3)
        add_to_buffer('k', 0);
    return os_mono_ms();
}

TEST_F(Input, PassesOfTheInputCalls)
{
    od_kernel_hook = count_pass;
    add_to_buffer('a', 1);
    add_to_buffer('b', 1);
    passes = 0;
    od_get_key(0);
    EXPECT_EQ(passes, 1);
    passes = 0;
    od_clear_keybuffer();
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(keys_at_pass, 0);  // the pass comes after the emptying
    EXPECT_EQ(input_waiting(), 0);

    // waiting: a pass on the call and one after each wait
    od_kernel_hook = key_on_third_pass;
    passes = 0;
    EXPECT_EQ(od_get_key(1), 'k');
    EXPECT_EQ(passes, 3);
    od_kernel_hook = nullptr;
}

// A paste longer than one pass takes, read by key checks that do not wait
// (and so run no pass within the supervision's quiet period): a call that
// waits still gets the rest at once, not after a wait for the next event.
TEST_F(Input, AWaitingKeyCallTakesWhatTheLineAlreadyHolds)
{
    os_set_clock(&test_hand_clock);
    test_hand_ms = 500000;
    od_control.od_com_rx_buf = 1024;
    od_control.od_user_keyboard_on = 1;
    od_control.user_timelimit = 60;
    line_attach(&capture::backend);
    input_init(1024);
    inited = 1;
    kernel_apply_cap();
    kernel_start_timers();
    od_kernel_hook = kernel_pass;
    capture::incoming = std::string(256, 'a') + "bc";
    std::string got;
    for (int i = 0; i < 256; i++)
        got += (char)od_get_key(0);  // one pass, then none
    EXPECT_EQ(got, std::string(256, 'a'));
    EXPECT_EQ(od_get_key(1), 'b');
    EXPECT_EQ(od_get_key(1), 'c');
    EXPECT_EQ(test_hand_ms, 500000);  // no time went by in a wait
    od_kernel_hook = nullptr;
    inited = 0;
    os_set_clock(nullptr);
}

// A caller who types ahead of a door that takes no keys for a while (a long
// listing): the supervision takes no more than the key buffer has room for,
// the receive buffer fills and the line holds back the rest (the wait polls
// it for a hang-up alone until its next look); then every key comes, in
// order, none dropped.
TEST_F(Input, KeysAheadOfAFullBufferWaitInTheLineAndComeInOrder)
{
    os_set_clock(&test_hand_clock);
    test_hand_ms = 500000;
    od_control.od_com_rx_buf = 16;
    od_control.od_user_keyboard_on = 1;
    od_control.user_timelimit = 60;
    line_attach(&capture::backend);
    input_init(8);
    inited = 1;
    kernel_apply_cap();
    kernel_start_timers();
    od_kernel_hook = kernel_pass;
    std::string typed;
    for (int i = 0; i < 200; i++)
        typed += (char)('a' + i % 26);
    capture::incoming = typed;
    for (int i = 0; i < 5; i++) {  // the door busy: passes, and no key taken
        test_hand_ms += 20;
        platform_run_kernel();
    }
    EXPECT_EQ(input_waiting(), 8);
    EXPECT_EQ(capture::incoming.size(), typed.size() - 8 - 16);  // the rest waits in the line
    EXPECT_EQ(line_poll_events(), 0);
    std::string got;
    while (got.size() < typed.size())
        got += (char)od_get_key(1);
    EXPECT_EQ(got, typed);
    test_hand_ms += 20;
    platform_run_kernel();
    EXPECT_EQ(line_poll_events(), POLLIN);  // the next look finds the line empty: polled for input again
    od_kernel_hook = nullptr;
    inited = 0;
    os_set_clock(nullptr);
}

}  // namespace
