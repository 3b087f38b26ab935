// The output calls as the caller and the sysop see them: colour commands,
// formatted output with its colour codes, screen clearing, local echo and
// the supervision passes each call runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/kit/output.h"
#include "platform/wait.h"
#include "session/config/config.h"
#include "session/session.h"
#include "session/supervise/kernel.h"
#include "test_clock_poll.h"
#include "test_line_capture.h"

namespace
{

struct colour_case {
    int cur;
    uint8_t attr;
    bool avatar, full;
    const char *bytes;
};

TEST(ColourCommand, SequencesFromOldToNew)
{
    const colour_case cases[] = {
        // nothing sent yet: the full form
        {-1, 0x07, false, false, "\x1b[0;37;40m"},
        {-1, 0x1F, false, false, "\x1b[0;1;37;44m"},
        {-1, 0x9F, false, false, "\x1b[0;5;1;37;44m"},
        // no change: nothing, unless every command is to be sent
        {0x07, 0x07, false, false, ""},
        {0x07, 0x07, false, true, "\x1b[0;37;40m"},
        {0x1F, 0x1E, false, true, "\x1b[0;1;33;44m"},
        // what is added, and both colours always: the background is never
        // left to the terminal's own
        {0x07, 0x0F, false, false, "\x1b[1;37;40m"},
        {0x07, 0x87, false, false, "\x1b[5;37;40m"},
        {0x07, 0x01, false, false, "\x1b[34;40m"},
        {0x07, 0x47, false, false, "\x1b[37;41m"},
        {0x07, 0x14, false, false, "\x1b[31;44m"},
        {0x07, 0x9F, false, false, "\x1b[5;1;37;44m"},
        {0x03, 0x0B, false, false, "\x1b[1;36;40m"},
        // bright or flashing dropped: start again from 0
        {0x0F, 0x07, false, false, "\x1b[0;37;40m"},
        {0x87, 0x07, false, false, "\x1b[0;37;40m"},
        {0x0B, 0x13, false, false, "\x1b[0;36;44m"},
        {0x8F, 0x0E, false, false, "\x1b[0;1;33;40m"},
        // AVATAR: the attribute itself
        {-1, 0x1F, true, false, "\x16\x01\x1f"},
        {0x07, 0x00, true, false, "\x16\x01\x00"},
        {0x1F, 0x1F, true, false, ""},
        {0x1F, 0x1F, true, true, "\x16\x01\x1f"},
    };
    for (const colour_case &c : cases) {
        char out[24];
        int n = od_colour_command(out, c.cur, c.attr, c.avatar, c.full);
        size_t want = c.avatar && c.bytes[0] ? 3 : strlen(c.bytes);
        EXPECT_EQ(std::string(out, (size_t)n), std::string(c.bytes, want))
            << "from " << c.cur << " to " << (int)c.attr << (c.avatar ? " avatar" : "")
            << (c.full ? " full" : "");
    }
}

TEST(ColourCommand, PcColourOrder)
{
    const char ansi[] = "04261537";
    for (int pc = 1; pc < 8; pc++) {
        char out[24];
        int n = od_colour_command(out, 0x00, (uint8_t)pc, 0, 0);
        EXPECT_EQ(std::string(out, (size_t)n), std::string("\x1b[3") + ansi[pc] + ";40m");
        n = od_colour_command(out, 0x00, (uint8_t)(pc << 4), 0, 0);
        EXPECT_EQ(std::string(out, (size_t)n), std::string("\x1b[30;4") + ansi[pc] + "m");
    }
}

class Output : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capture::reset();
        inited = 1;  // the colour words as session start leaves them
        config_fill_tables();
    }
};

TEST_F(Output, SetAttribSendsToCallerAndColoursLocalScreen)
{
    od_set_attrib(0x1F);
    EXPECT_EQ(capture::take(), "\x1b[0;1;37;44m");
    EXPECT_EQ(od_control.od_cur_attrib, 0x1F);
    EXPECT_EQ(phys_screen.attr, 0x1F);

    od_set_attrib(0x1F);  // unchanged: nothing
    od_set_attrib(-1);    // leaves the colour
    EXPECT_EQ(capture::take(), "");
    EXPECT_EQ(od_control.od_cur_attrib, 0x1F);

    od_set_attrib(0x10E);  // the low byte counts
    EXPECT_EQ(capture::take(), "\x1b[33;40m");
    EXPECT_EQ(od_control.od_cur_attrib, 0x0E);
}

// A screen's own colour commands leave the terminal in a colour the door did
// not set: its next colour goes in full, and a clear after it happens in the
// door's colour, named in full before the form feed, not in the terminal's
// own (a white background on xterm after the screen's ESC[0m).
TEST_F(Output, AfterAScreenTheDoorsColourGoesInFullAndTheClearIsInIt)
{
    od_set_attrib(0x07);
    capture::take();
    od_disp_emu("\x1b[1;36mart\x1b[0m", 1);
    capture::take();
    od_set_attrib(0x07);
    EXPECT_EQ(capture::take(), "\x1b[0;37;40m");
    od_set_attrib(0x07);  // in step again: nothing
    EXPECT_EQ(capture::take(), "");

    od_disp_emu("\x1b[0m", 1);
    od_control.user_attribute = 2;
    od_clr_scr();
    EXPECT_EQ(capture::take(), "\x1b[0m\x1b[0;37;40m\x0c\x1b[2J\x1b[H\x1b[0;37;40m");
}

TEST_F(Output, SetAttribAvatarBeforeAnsi)
{
    od_control.user_avatar = 1;
    od_set_attrib(0x1F);
    EXPECT_EQ(capture::take(), std::string("\x16\x01\x1f", 3));
}

TEST_F(Output, SetAttribWithoutColourTerminal)
{
    od_control.user_ansi = 0;
    uint8_t before = phys_screen.attr;
    od_set_attrib(0x1F);
    EXPECT_EQ(capture::take(), "");
    EXPECT_EQ(od_control.od_error, 2);
    EXPECT_EQ(od_control.od_cur_attrib, -1);
    EXPECT_EQ(phys_screen.attr, before);
}

TEST_F(Output, LocalSessionSendsNothingButDraws)
{
    od_control.baud = 0;
    od_set_attrib(0x0C);
    od_disp_str("Hi");
    od_putch('!');
    EXPECT_EQ(capture::take(), "");
    EXPECT_EQ(phys_screen.cells[0][0].ch, 'H');
    EXPECT_EQ(phys_screen.cells[0][2].ch, '!');
    EXPECT_EQ(phys_screen.cells[0][0].attr, 0x0C);
}

TEST_F(Output, DispLocalEchoIsPlainCharacters)
{
    od_disp("\x1b[2JAB", 6, 1);
    od_disp("CD", 2, 0);
    EXPECT_EQ(capture::take(), "\x1b[2JABCD");
    // shown as it stands: the escape is not carried out locally
    EXPECT_EQ(phys_screen.cells[0][1].ch, '[');
    EXPECT_EQ(phys_screen.col, 6);
}

TEST_F(Output, DispEmuRunsTheEmulatorLocally)
{
    od_disp_emu("\x1b[1;31mR", 1);
    EXPECT_EQ(capture::take(), "\x1b[1;31mR");
    EXPECT_EQ(phys_screen.cells[0][0].ch, 'R');
    EXPECT_EQ(phys_screen.cells[0][0].attr, 0x0C);
    od_disp_emu("local only", 0);
    EXPECT_EQ(capture::take(), "");
}

struct printf_case {
    const char *text;
    const char *sent;
    int attr_after;
};

TEST_F(Output, PrintfColourCodes)
{
    const printf_case cases[] = {
        {"`bright red`Name", "\x1b[1;31;40mName", 0x0C},
        {"@AText", "\x1b[34;41mText", 0x41},
        {"a@Ab@\x07"
         "c",
         "a\x1b[34;41mb\x1b[37;40m"
         "c",
         0x07},
        {"abc@", "abc", 0x07},
        {"abc`", "abc", 0x07},
        {"ab`bright red", "ab\x1b[1;31;40m", 0x0C},
        {"``x", "x", 0x07},
        {"100%", "100%", 0x07},
        // an at sign inside a description is part of it; a backquote after
        // an at sign is the colour byte
        {"`bright red@A`x", "\x1b[1;37;40mx", 0x0F},  // "red@A" is no colour word
        {"@`x@", "\x1b[30;43mx", 0x60},
        {"a`blue`b`red`c@\x1f"
         "d",
         "a\x1b[34;40mb\x1b[31;40mc\x1b[1;37;44md", 0x1F},
    };
    for (const printf_case &c : cases) {
        capture::reset();
        config_fill_tables();
        od_set_attrib(0x07);
        capture::take();
        od_printf("%s", c.text);
        EXPECT_EQ(capture::take(), c.sent) << c.text;
        EXPECT_EQ(od_control.od_cur_attrib, c.attr_after) << c.text;
    }
}

TEST_F(Output, PrintfCodesOffSendsTextUnchanged)
{
    od_control.od_colour_delimiter = 0;
    od_control.od_colour_char = 0;
    od_printf("`bright red`@A%d", 5);
    EXPECT_EQ(capture::take(), "`bright red`@A5");
}

TEST_F(Output, PrintfShowsRunsLocallyInTheirColour)
{
    od_printf("`bright red`Hot@\x1f"
              "Cold");
    EXPECT_EQ(phys_screen.cells[0][0].ch, 'H');
    EXPECT_EQ(phys_screen.cells[0][0].attr, 0x0C);
    EXPECT_EQ(phys_screen.cells[0][3].ch, 'C');
    EXPECT_EQ(phys_screen.cells[0][3].attr, 0x1F);
}

TEST_F(Output, PrintfCutsAt511)
{
    std::string big(600, 'a');
    od_printf("%s", big.c_str());
    EXPECT_EQ(capture::take(), std::string(511, 'a'));
    // a colour code cut in half at the end is dropped like a trailing one
    std::string edge(510, 'b');
    od_printf("%s@A tail", edge.c_str());
    EXPECT_EQ(capture::take(), edge);
}

// Formats of plain text, %s and %% are expanded without the C library's
// formatter: the text must be what vsnprintf gives, cut at 511 bytes the
// same way, and every other format must still be formatted by it.
TEST_F(Output, PrintfFormatsAsTheLibraryDoes)
{
    od_control.od_colour_delimiter = 0;
    od_control.od_colour_char = 0;
    const std::string long_a(505, 'a'), long_b(700, 'b');
    struct fmt_case {
        const char *format;
        const char *one, *two;
    } cases[] = {
        {"\r%s\r", "Prairie Wind BBS   913-555-0101\n", ""},
        {"%s", "", ""},
        {"plain", "", ""},
        {"100%% of %s%%", "it", ""},
        {"%s%s", long_a.c_str(), "0123456789"},  // cut inside the second text
        {"%s%%%%x", long_a.c_str(), ""},         // cut among the percent signs
        {"\r%s\r", long_b.c_str(), ""},
        {"%5s|%-3s|", "ab", "c"},  // widths: the library's
        {"%s %c", "x", ""},
    };
    for (const fmt_case &c : cases) {
        char want[512];
        capture::reset();
        if (strstr(c.format, "%c")) {
            snprintf(want, sizeof want, "%s %c", c.one, 'Q');
            od_printf("%s %c", c.one, 'Q');
        } else {
            // The same format goes to both; its arguments are texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-security"
            snprintf(want, sizeof want, c.format, c.one, c.two);
            od_printf(c.format, c.one, c.two);
#pragma GCC diagnostic pop
        }
        EXPECT_EQ(capture::take(), std::string(want)) << c.format;
    }
}

TEST_F(Output, PrintPlainReadsNoCodes)
{
    od_print_plain("The `Hub` @Home");
    EXPECT_EQ(capture::take(), "The `Hub` @Home");
}

struct clear_case {
    od_flag always, extended, rip, default_win;
    int8_t user_attribute, info_type;
    const char *sent;
};

TEST_F(Output, ClearScreenRules)
{
    const clear_case cases[] = {
        // the caller wants clearing
        {0, 1, 0, 0, 2, OD_INFO_DORINFO, "\x1b[0;37;40m\x0c\x1b[2J\x1b[H\x1b[0;37;40m"},
        // the drop file says the caller turned clearing off
        {0, 1, 0, 0, 0, OD_INFO_DORINFO, ""},
        {0, 0, 0, 0, 0, OD_INFO_CUSTOM, ""},
        // ... unless the sysop always clears
        {1, 1, 0, 0, 0, OD_INFO_CUSTOM, "\x1b[0;37;40m\x0c\x1b[2J\x1b[H\x1b[0;37;40m"},
        // a drop file that does not tell: clear
        {0, 0, 0, 0, 0, OD_INFO_EXITINFO_EXT, "\x1b[0;37;40m\x0c\x1b[2J\x1b[H\x1b[0;37;40m"},
        // RIP callers get their window commands first
        {0, 0, 1, 0, 2, OD_INFO_DORINFO, "!|*!|w0000270M12\x1b[0;37;40m\x0c\x1b[2J\x1b[H\x1b[0;37;40m"},
        {0, 0, 1, 1, 2, OD_INFO_DORINFO, "!|*\x1b[0;37;40m\x0c\x1b[2J\x1b[H\x1b[0;37;40m"},
    };
    for (const clear_case &c : cases) {
        capture::reset();
        od_set_attrib(0x07);
        od_disp_str("x");
        capture::take();
        od_control.od_always_clear = c.always;
        od_control.od_extended_info = c.extended;
        od_control.user_rip = c.rip;
        od_control.od_default_rip_win = c.default_win;
        od_control.user_attribute = c.user_attribute;
        od_control.od_info_type = c.info_type;
        od_clr_scr();
        EXPECT_EQ(capture::take(), c.sent) << "case " << (&c - cases);
        EXPECT_EQ(phys_screen.cells[0][0].ch == 'x', c.sent[0] == '\0') << "case " << (&c - cases);
        EXPECT_EQ(phys_screen.col, c.sent[0] ? 0 : 1) << "case " << (&c - cases);  // cleared once, home
        EXPECT_EQ(od_control.od_cur_attrib, 0x07);
    }
}

// A caller without colour gets the form feed alone: no colour is sent again
// and no colour failure is left behind by the clearing.
TEST_F(Output, ClearScreenForACallerWithoutColour)
{
    od_set_attrib(0x1F);
    capture::take();
    od_control.user_ansi = 0;
    od_control.user_attribute = 2;
    od_control.od_error = 0;
    od_clr_scr();
    EXPECT_EQ(capture::take(), "\x0c");
    EXPECT_EQ(od_control.od_error, 0);
    EXPECT_EQ(od_control.od_cur_attrib, 0x1F);
}

TEST_F(Output, ClearScreenBeforeAnyColour)
{
    od_control.user_attribute = 2;
    od_clr_scr();
    EXPECT_EQ(capture::take(), "\x0c\x1b[2J\x1b[H");
    EXPECT_EQ(od_control.od_cur_attrib, -1);
}

int passes;
int64_t count_pass(void)
{
    passes++;
    return 0;
}

TEST_F(Output, PassesAroundEachCall)
{
    od_kernel_hook = count_pass;
    passes = 0;
    od_disp("a", 1, 1);
    EXPECT_EQ(passes, 2);
    passes = 0;
    od_set_attrib(0x1F);
    EXPECT_EQ(passes, 2);
    passes = 0;
    od_printf("a`blue`b@\x07"
              "c");  // three runs, two colours
    EXPECT_EQ(passes, 10);

    // a colour command that sends nothing runs no pass
    passes = 0;
    od_set_attrib(0x07);
    od_set_attrib(-1);
    od_control.user_ansi = 0;
    od_set_attrib(0x1F);
    od_control.user_ansi = 1;
    EXPECT_EQ(passes, 0);

    // od_putch: only once 4 ticks have gone by since the last pass
    os_set_clock(&test_hand_clock);
    test_hand_ms = 100000;
    _last_kernel = os_ticks();
    passes = 0;
    for (int i = 0; i < 50; i++)
        od_putch('x');
    EXPECT_EQ(passes, 0);
    test_hand_ms += 220;  // 4 ticks
    od_putch('y');
    EXPECT_EQ(passes, 1);
    _last_kernel = os_ticks() + 100;  // the tick count went back (midnight)
    od_putch('z');
    EXPECT_EQ(passes, 2);
    os_set_clock(nullptr);
    od_kernel_hook = nullptr;
}

int64_t counted_kernel_pass(void)
{
    passes++;
    return kernel_pass();
}

// In a running session the output calls and a key check that does not wait
// run the supervision on time: once, then none for 10 ms of the clock
// whatever the number of calls, and at once after a wait. A key the caller
// types during a long listing is still taken on time.
TEST_F(Output, ARunningSessionIsSupervisedOnTimeNotOnEveryCall)
{
    os_set_clock(&test_hand_clock);
    test_hand_ms = 100000;
    od_control.user_timelimit = 60;
    od_control.od_user_keyboard_on = 1;
    kernel_apply_cap();
    kernel_start_timers();
    od_kernel_hook = counted_kernel_pass;
    passes = 0;
    od_disp("a", 1, 1);
    EXPECT_EQ(passes, 1);  // none had run: the first call runs one
    for (int i = 0; i < 1000; i++) {
        od_printf("\r%s\r", "Some board 555-1234");
        od_disp_str("x");
        od_disp_emu("y", 1);
        EXPECT_EQ(od_get_key(0), 0);
    }
    EXPECT_EQ(passes, 1);
    capture::incoming = "k";  // typed during the listing
    test_hand_ms += 9;
    od_disp("b", 1, 1);
    EXPECT_EQ(passes, 1);
    test_hand_ms += 1;
    od_disp("c", 1, 1);
    EXPECT_EQ(passes, 2);
    test_hand_ms += 10;
    EXPECT_EQ(od_get_key(0), 'k');  // the line is looked at every 20 ms
    EXPECT_EQ(passes, 3);
    od_disp("d", 1, 1);
    EXPECT_EQ(passes, 3);

    wait_for_event(0);  // a wait returned: the next call runs a pass
    od_disp("e", 1, 1);
    EXPECT_EQ(passes, 4);
    od_disp("f", 1, 1);
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(capture::take().size(), 1000u * 23 + 6);  // nothing lost on the way

    os_set_clock(nullptr);
    od_kernel_hook = nullptr;
}

}  // namespace
