// End to end: the board list searches of a local session on the console. The
// state search's section walk, Stop right after a header, the page prompt and
// its answers, the whole-list view stopped by a space, the not-found texts,
// a list held locked by another process, a list that cannot be opened, and a
// BBS name holding the colour-code characters shown as it is.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace
{

// The screen is read without trailing blanks, so the prompts end at the colon.
const char *const name_prompt = "Enter text to search for:";
const char *const state_prompt = "Enter state to search for:";
const char *const phone_prompt = "Enter phone number to search for:";
const char *const page_prompt = "<S>top, <N>onstop, <Enter> for more?";
const char *const press_key = "Press any key to continue ...";

// Presses the menu key, waits for the search's prompt and types the text.
::testing::AssertionResult search(e2e_door &d, const char *key, const char *prompt, const std::string &text)
{
    d.send(key);
    if (!fixture_wait(d, prompt))
        return ::testing::AssertionFailure() << "no prompt \"" << prompt << "\"\n" << d.screen();
    d.send(text + "\r");
    return ::testing::AssertionSuccess();
}

// The lines of the search list as the screen shows them (no CR LF, no
// trailing blanks).
std::vector<std::string> list_lines(const std::string &bytes)
{
    std::vector<std::string> out;
    std::string cur;
    for (char ch : bytes) {
        if (ch == '\r')
            continue;
        if (ch == '\n') {
            while (!cur.empty() && cur.back() == ' ')
                cur.pop_back();
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    return out;
}

int count_rows(e2e_door &d, const std::string &text)
{
    int n = 0;
    for (int r = 0; r < 25; r++)
        n += d.row(r).find(text) != std::string::npos;
    return n;
}

TEST(Search, NorthShowsBothNorthSectionsAndNothingElse)
{
    std::string list = fixture_data("reglist_search.txt");
    e2e_door d(fixture_local(fixture_dir(list)));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(search(d, "2", state_prompt, "north"));
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();

    // Each section from its header to its closing separator, one after the
    // other (in the list they stand together), then the key wait.
    std::vector<std::string> all = list_lines(list);
    auto nc = std::find(all.begin(), all.end(), "North Carolina");
    ASSERT_GE(all.end() - nc, 9);
    std::vector<std::string> want(nc, nc + 9);
    ASSERT_EQ(want.back().substr(0, 3), "---");
    int r = fixture_find_line(d, "North Carolina");
    ASSERT_GE(r, 0) << d.screen();
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(d.row(r + static_cast<int>(i)), want[i]) << d.screen();
    EXPECT_EQ(d.row(r + 9), press_key) << d.screen();
    // A board whose name begins with "North" is no section header.
    EXPECT_EQ(fixture_find_row(d, "Northern Lights"), -1) << d.screen();
    EXPECT_EQ(fixture_find_row(d, "Searching"), -1) << d.screen();

    d.send("x");
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
}

TEST(Search, StopAtThePromptAfterAHeaderReturnsToTheMenuWithoutTheKeyWait)
{
    // 'k': the Kansas section fills the first page with 20 lines, so the
    // Kentucky header is the 21st and the page prompt follows it.
    e2e_door d(fixture_local(fixture_dir(fixture_data("reglist_search.txt"))));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(search(d, "2", state_prompt, "k"));
    ASSERT_TRUE(fixture_wait(d, page_prompt)) << d.screen();
    int header = fixture_find_line(d, "Kentucky");
    ASSERT_GE(header, 0) << d.screen();
    EXPECT_EQ(d.row(header + 1), page_prompt) << d.screen();
    EXPECT_EQ(fixture_find_row(d, "Bluegrass Bulletin"), -1) << d.screen();

    d.send("S");
    // Nothing more than the Stop: the menu comes back on its own.
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
    EXPECT_EQ(fixture_find_row(d, press_key), -1) << d.screen();
}

TEST(Search, PagePromptStopsGoesOnOrPagesOn)
{
    std::string list = "Paging test list\r\n\r\n";
    for (int i = 1; i <= 50; i++) {
        char name[32];
        snprintf(name, sizeof name, "Paging Board %02d", i);
        list += fixture_board(name, "316-555-" + std::to_string(1000 + i));
    }
    e2e_door d(fixture_local(fixture_dir(list)));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    ASSERT_TRUE(search(d, "1", name_prompt, "paging board"));

    // First page: 21 hits (the page count's reset is its first line).
    ASSERT_TRUE(fixture_wait(d, page_prompt)) << d.screen();
    int last = fixture_find_row(d, "Paging Board 21");
    ASSERT_GE(last, 0) << d.screen();
    EXPECT_NE(fixture_find_row(d, "Paging Board 01"), -1) << d.screen();
    EXPECT_EQ(fixture_find_row(d, "Paging Board 22"), -1) << d.screen();
    EXPECT_EQ(d.row(last + 1), page_prompt) << d.screen();

    d.send("x");  // not an answer
    d.pump(500);
    EXPECT_EQ(fixture_find_row(d, "Paging Board 22"), -1) << d.screen();

    // Enter: 22 more, and the new prompt; the old one is written over.
    d.send("\r");
    ASSERT_TRUE(fixture_wait(d, "Paging Board 43")) << d.screen();
    ASSERT_TRUE(fixture_wait(d, page_prompt)) << d.screen();
    EXPECT_NE(fixture_find_row(d, "Paging Board 22"), -1) << d.screen();
    EXPECT_EQ(fixture_find_row(d, "Paging Board 44"), -1) << d.screen();
    EXPECT_EQ(d.row(fixture_find_row(d, "Paging Board 43") + 1), page_prompt) << d.screen();
    EXPECT_EQ(count_rows(d, "<S>top"), 1) << d.screen();

    // Nonstop: the rest without a prompt, then the key wait.
    d.send("n");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
    int end = fixture_find_row(d, "Paging Board 50");
    ASSERT_GE(end, 0) << d.screen();
    EXPECT_EQ(d.row(end + 1), press_key) << d.screen();
    EXPECT_EQ(count_rows(d, "<S>top"), 0) << d.screen();
    d.send(" ");
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();

    // The next search is paged again; 's' stops it and the menu returns.
    ASSERT_TRUE(search(d, "1", name_prompt, "PAGING"));
    ASSERT_TRUE(fixture_wait(d, page_prompt)) << d.screen();
    EXPECT_EQ(d.row(fixture_find_row(d, "Paging Board 21") + 1), page_prompt) << d.screen();
    d.send("s");
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
}

TEST(Search, WholeListStopsAtASpace)
{
    std::vector<std::string> lines = list_lines(fixture_data("reglist_search.txt"));
    e2e_door d(fixture_local(fixture_dir(fixture_data("reglist_search.txt"))));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();

    // A space typed ahead: the view ends after its first line.
    d.send("4 ");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
    EXPECT_EQ(d.row(0), "") << d.screen();
    EXPECT_EQ(d.row(1), lines[0]) << d.screen();
    EXPECT_EQ(d.row(2), press_key) << d.screen();
    EXPECT_EQ(fixture_find_row(d, "Kansas"), -1) << d.screen();
    d.send("\r");
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();

    // A space with the page prompt's Enter: the key is taken after the line
    // that asked, so no further line is shown, and the key prompt is written
    // where the page prompt was blanked.
    d.send("4");
    ASSERT_TRUE(fixture_wait(d, page_prompt)) << d.screen();
    EXPECT_NE(fixture_find_row(d, lines[20]), -1) << d.screen();
    d.send("\r ");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
    int r = fixture_find_row(d, press_key);
    EXPECT_EQ(d.row(r - 1), lines[20]) << d.screen();
    EXPECT_EQ(d.row(r), press_key) << d.screen();
    EXPECT_EQ(fixture_find_row(d, lines[22]), -1) << d.screen();
    d.send("q");
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
}

TEST(Search, NothingFoundShowsItsTextOverSearching)
{
    e2e_door d(fixture_local(fixture_dir(fixture_data("reglist_search.txt"))));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    struct {
        const char *key, *prompt, *text, *message;
    } cases[] = {
        {"1", name_prompt, "zzzz", "Text Not Found."},
        {"2", state_prompt, "Kentuckyy", "Text Not Found."},
        {"3", phone_prompt, "999-999", "Phone Number Not Found."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(search(d, c.key, c.prompt, c.text));
        ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();
        int r = fixture_find_row(d, c.message);
        ASSERT_GE(r, 0) << d.screen();
        EXPECT_EQ(d.row(r), c.message) << d.screen();
        EXPECT_EQ(d.row(r + 1), press_key) << d.screen();
        d.send("\r");
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    }
}

TEST(Search, ListLockedByAnotherProcessIsSearchedOnceReleased)
{
    std::string dir = fixture_dir(fixture_data("reglist_search.txt"));
    e2e_door d(fixture_local(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();

    // As a program that rewrites the list holds it.
    int fd = open((dir + "/REGLIST.TXT").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_TRUE(search(d, "1", name_prompt, "prairie"));
    auto locked = std::chrono::steady_clock::now();
    ASSERT_TRUE(fixture_wait(d, "Searching ...")) << d.screen();
    d.pump(2500);
    EXPECT_EQ(fixture_find_row(d, "Prairie Wind BBS"), -1) << "searched while locked\n" << d.screen();
    while (std::chrono::steady_clock::now() - locked < std::chrono::seconds(3))
        d.pump(20);
    flock(fd, LOCK_UN);
    close(fd);

    ASSERT_TRUE(fixture_wait(d, press_key, 4000)) << d.screen();
    EXPECT_NE(fixture_find_row(d, "Prairie Wind BBS"), -1) << d.screen();
    EXPECT_EQ(fixture_find_row(d, "could not open"), -1) << d.screen();
    EXPECT_EQ(fixture_find_row(d, "Not Found"), -1) << d.screen();
    d.send("\r");
    EXPECT_TRUE(fixture_wait_menu(d)) << d.screen();
}

TEST(Search, ListThatCannotBeOpenedEndsTheDoor)
{
    // The BBS's name holds both colour-code characters and is sent as it is.
    const std::string bbs = "Bob`s @BBS";
    for (bool directory : {true, false}) {
        SCOPED_TRACE(directory ? "REGLIST.TXT is a directory, local session"
                               : "REGLIST.TXT deleted after start, remote caller");
        std::string dir = fixture_dir(fixture_data("reglist_search.txt"),
                                      directory ? "LocalMode\r\nSystemName " + bbs + "\r\n" : "");
        if (directory) {
            unlink((dir + "/REGLIST.TXT").c_str());
            ASSERT_EQ(mkdir((dir + "/REGLIST.TXT").c_str(), 0755), 0);
        } else {
            fixture_dorinfo(dir, bbs);
        }
        e2e_door d(directory ? fixture_local(dir) : fixture_remote(dir));
        ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
        if (!directory)
            unlink((dir + "/REGLIST.TXT").c_str());
        ASSERT_TRUE(search(d, "1", name_prompt, "prairie"));

        // About 5 seconds of tries, then the three lines and a key wait.
        ASSERT_TRUE(fixture_wait(d, "Press any key to exit ...", 12000)) << d.screen();
        int err = fixture_find_line(d, "Error: Ostrel could not open REGLIST.TXT.");
        ASSERT_GE(err, 0) << d.screen();
        EXPECT_EQ(d.row(err + 1), "       Please report this problem to your sysop!") << d.screen();
        EXPECT_EQ(d.row(err + 3), "Press any key to exit ...") << d.screen();
        EXPECT_EQ(fixture_find_row(d, "Not Found"), -1) << d.screen();
        d.pump(300);
        EXPECT_EQ(fixture_find_row(d, "Returning you to"), -1) << "no key wait\n" << d.screen();

        d.send("x");
        EXPECT_EQ(d.wait_exit(), 10);
        if (!directory) {
            // What the caller was sent, to the last byte.
            const std::string tail = "\n\r\n\rError: Ostrel could not open REGLIST.TXT."
                                     "\n\r       Please report this problem to your sysop!"
                                     "\n\r\n\rPress any key to exit ...\n\r\n\rReturning you to " +
                bbs + "...\n\r";
            ASSERT_GE(d.raw().size(), tail.size());
            EXPECT_EQ(d.raw().substr(d.raw().size() - tail.size()), tail);
        }
    }
}

TEST(Search, BbsNameWithColourCodeCharactersIsShownAsItIs)
{
    // From the configuration's "SystemName" (local) or the drop file (remote),
    // on quitting and with the list missing.
    const std::string bbs = "Bob`s @BBS";
    for (bool remote : {false, true}) {
        for (bool quit : {true, false}) {
            SCOPED_TRACE(std::string(remote ? "DORINFO1.DEF, " : "SystemName, ") +
                         (quit ? "quit" : "missing list"));
            std::string dir = fixture_dir(fixture_data("reglist_search.txt"),
                                          remote ? "" : "LocalMode\r\nSystemName " + bbs + "\r\n");
            if (remote)
                fixture_dorinfo(dir, bbs);
            if (!quit)
                unlink((dir + "/REGLIST.TXT").c_str());
            e2e_door d(remote ? fixture_remote(dir) : fixture_local(dir));
            if (quit) {
                ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
                d.send("q");
            }
            ASSERT_TRUE(fixture_wait(d, "Returning you to")) << d.screen();
            EXPECT_NE(fixture_find_line(d, "Returning you to " + bbs + "..."), -1) << d.screen();
            EXPECT_EQ(d.wait_exit(), 10);
            if (remote) {
                std::string tail = quit
                    ? "\n\r\n\rThank you for using Ostrel!\n\rReturning you to " + bbs + "...\n\r"
                    : "\n\r\n\rOstrel Error: REGLIST.TXT is missing!\a\n\r\n\rReturning you to " + bbs +
                        "...\n\r";
                ASSERT_GE(d.raw().size(), tail.size());
                EXPECT_EQ(d.raw().substr(d.raw().size() - tail.size()), tail);
            }
        }
    }
}

}  // namespace
