// End to end: what a remote caller sees, and a caller lost during long work.
// A door started with no controlling terminal gets no SIGHUP when the caller
// hangs up: a hang-up (or the BBS's SIGTERM) while the door retries a locked
// board list or scans a long one still ends the session at once, with its
// errorlevel and the drop file written back. The clear as an xterm-type
// terminal shows it (a form feed there is only a line feed), and the page
// prompt blanked once it is answered.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace
{

const char *const name_prompt = "Enter text to search for:";
const char *const page_prompt = "<S>top, <N>onstop, <Enter> for more?";
const char *const press_key = "Press any key to continue ...";

// A node directory: the board list, a configuration without LocalMode and the
// BBS's DOOR.SYS (an ANSI caller at 38400 with 30 minutes left).
std::string node_dir(const std::string &reglist)
{
    std::string dir = fixture_dir(reglist, "; a caller's session\r\n");
    e2e_write(dir + "/DOOR.SYS", fixture_data("session/DOOR.SYS"));
    return dir;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The screen an xterm-type terminal shows for the bytes: libvterm as it is,
// which takes a form feed as a line feed. Bytes above 127 show as '#', so
// that the rows line up with the ones a BBS terminal shows.
std::vector<std::string> xterm_rows(const std::string &raw)
{
    VTerm *vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen *vs = vterm_obtain_screen(vt);
    vterm_screen_reset(vs, 1);
    std::string in;
    for (char ch : raw)
        if (ch != '\0')
            in += (unsigned char)ch < 0x80 ? ch : '#';
    vterm_input_write(vt, in.data(), in.size());
    std::vector<std::string> rows;
    for (int r = 0; r < 25; r++) {
        std::string row;
        for (int c = 0; c < 80; c++) {
            VTermScreenCell cell;
            if (!vterm_screen_get_cell(vs, VTermPos{r, c}, &cell))
                break;
            row += cell.chars[0] > 0 && cell.chars[0] < 0x80 ? (char)cell.chars[0] : ' ';
        }
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        rows.push_back(row);
    }
    vterm_free(vt);
    return rows;
}

int find_row(const std::vector<std::string> &rows, const std::string &text)
{
    for (size_t r = 0; r < rows.size(); r++)
        if (rows[r].find(text) != std::string::npos)
            return (int)r;
    return -1;
}

// A caller lost while the door opens or scans the list: the ends a hang-up
// and SIGTERM get at the menu, within a fraction of a second. On a list held
// locked the door would otherwise sit out its 20 tries (5 s); on a long list
// (a sparse file reads as NUL bytes, 83 to a line, none of them a hit) it
// would scan to the end.
TEST(CallerView, HangUpOrSigtermDuringTheOpenRetriesOrALongScanEndsAtOnce)
{
    struct {
        const char *what;
        bool locked;  // else a long list
        int sig;      // 0: the caller hangs up
        int code;
    } cases[] = {
        {"hang-up while the list is locked", true, 0, 1},
        {"SIGTERM while the list is locked", true, SIGTERM, 128 + SIGTERM},
        {"hang-up during the scan of a long list", false, 0, 1},
        {"SIGTERM during the scan of a long list", false, SIGTERM, 128 + SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = node_dir(fixture_board("Prairie Wind BBS", "316-555-0101"));
        if (!c.locked) {
            ASSERT_EQ(truncate((dir + "/REGLIST.TXT").c_str(), 1LL << 30), 0);
        }
        e2e_options o = fixture_remote(dir);
        o.controlling_tty = false;
        e2e_door d(o);
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        int fd = open((dir + "/REGLIST.TXT").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (c.locked) {
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
        }

        d.send("1");
        ASSERT_TRUE(fixture_wait(d, name_prompt)) << d.screen();
        d.send("zzz\r");
        ASSERT_TRUE(d.wait_for("Searching ...")) << d.screen();
        d.pump(300);
        ASSERT_EQ(fixture_find_row(d, "Not Found"), -1) << "the scan has already ended\n" << d.screen();
        ASSERT_EQ(fixture_find_row(d, "could not open"), -1) << d.screen();

        auto gone = std::chrono::steady_clock::now();
        if (c.sig)
            d.kill_signal(c.sig);
        else
            d.hangup();
        int code = d.wait_exit(30000);
        double took = seconds_since(gone);
        printf("[ measured ] %s: the door ended %.3f s after it\n", c.what, took);
        EXPECT_EQ(code, c.code);
        EXPECT_LT(took, 2.0);
        close(fd);
        std::string back = e2e_read(dir + "/DOOR.SYS");
        EXPECT_EQ(fixture_line_of(back, 18), "1800");  // seconds left, in place of the BBS's 9999
        EXPECT_EQ(fixture_line_of(back, 19), "30");
    }
}

// Each screen starts on a cleared screen at the top row, on a BBS terminal
// (the form feed) and on an xterm-type terminal (which takes the form feed as
// a line feed and clears on the ANSI commands after it).
TEST(CallerView, SecondScreenIsDrawnFromTheTopOfAClearedScreen)
{
    e2e_door d(fixture_remote(node_dir(fixture_example_list())));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("1");
    ASSERT_TRUE(fixture_wait(d, name_prompt)) << d.screen();
    std::vector<std::string> xterm = xterm_rows(d.raw());
    std::string shown;
    for (const auto &r : xterm)
        shown += r + "\n";
    EXPECT_EQ(find_row(xterm, "Quit"), -1) << "the menu is still on the screen\n" << shown;
    int bbs_prompt = fixture_find_row(d, name_prompt);
    ASSERT_GE(bbs_prompt, 0) << d.screen();
    EXPECT_EQ(find_row(xterm, name_prompt), bbs_prompt) << shown;
    EXPECT_EQ(xterm[0].substr(0, 3), "###") << "the search screen's top row\n" << shown;
    d.send("\r");
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
}

// Once the page prompt is answered it is blanked: a short line or an empty
// one after it shows nothing of the prompt.
TEST(CallerView, AnsweredPagePromptLeavesNothingBehindAShortOrBlankLine)
{
    std::string list;
    for (int i = 0; i < 21; i++)
        list += fixture_board("First Page Board " + std::to_string(i), "316-555-0101");
    list += "Kentucky\r\n";
    for (int i = 0; i < 21; i++)
        list += fixture_board("Second Page Board " + std::to_string(i), "502-555-0102");
    list += "\r\n";
    list += fixture_board("Third Page Board", "606-555-0103");
    e2e_door d(fixture_remote(node_dir(list)));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("4");
    ASSERT_TRUE(fixture_wait(d, page_prompt)) << d.screen();
    int prompt_row = fixture_find_row(d, page_prompt);
    d.send("\r");
    ASSERT_TRUE(d.wait_for("Second Page Board 20")) << d.screen();
    ASSERT_TRUE(fixture_wait(d, page_prompt)) << d.screen();
    // The page scrolled up by the rows it added below the prompt's row.
    int kentucky = fixture_find_row(d, "Kentucky");
    ASSERT_GE(kentucky, 0) << d.screen();
    EXPECT_EQ(d.row(kentucky), "Kentucky") << d.screen();
    EXPECT_LE(kentucky, prompt_row) << d.screen();

    d.send("\r");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
    int third = fixture_find_row(d, "Third Page Board");
    ASSERT_GE(third, 1) << d.screen();
    EXPECT_EQ(d.row(third - 1), "") << d.screen();
    EXPECT_EQ(fixture_find_row(d, "for more?"), -1) << d.screen();
    d.send("x");
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10);
}

}  // namespace
