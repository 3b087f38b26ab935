// The four browsing operations run whole against small lists: the frame of a
// search (prompt, input, "Searching ... ", hits, not-found text, key wait),
// the section walk, Stop and Nonstop, the whole-list view and its space key,
// the colours at their places, and the shared open with its retries.
#include "test_door_fixture.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>

#include "session/dropfile/exitpath.h"

using namespace doorfix;

namespace
{

const std::string kansas_list = "Registered boards\r\n"
                                "\r\n"
                                "Kansas\r\n"
                                "------\r\n" +
    board("Prairie Wind BBS", "913-555-0101") + board("House of Bytes", "785-555-0102") +
    board("The Grain Elevator", "316-555-0103") +
    "=============================================\r\n"
    "\r\n"
    "Nebraska\r\n"
    "--------\r\n" +
    board("Boathouse Online", "402-555-0104") + "=============================================\r\n";

// A line as the reader gives it: carriage returns dropped.
std::string as_read(std::string line)
{
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return line;
}

// What follows "Searching ... " up to the end of the caller's output.
std::string after_searching(const std::string &out)
{
    std::string p = plain(out);
    size_t at = p.find("\n\rSearching ... ");
    return at == std::string::npos ? "<no Searching>" : p.substr(at + 16);
}

class Search : public Door
{
};

TEST_F(Search, NameSearchShowsEachHitThenWaitsForAKey)
{
    list(kansas_list);
    type("HOUSE\rx");
    bool waited;
    std::string out = run(text_search, &waited);
    EXPECT_FALSE(waited);
    std::string p = plain(out);
    EXPECT_NE(p.find("\r\n   Enter text to search for: HOUSE\n\r"), std::string::npos);
    EXPECT_EQ(after_searching(out),
              "\r\r"
              "\r" +
                  as_read(board("House of Bytes", "785-555-0102")) +
                  "\r"
                  "\r" +
                  as_read(board("Boathouse Online", "402-555-0104")) +
                  "\r"
                  "\rPress any key to continue ... ");
    EXPECT_EQ(input_waiting(), 0);
}

TEST_F(Search, NotFoundTextsAndTheKeyWait)
{
    list(kansas_list);
    struct {
        void (*op)(void);
        const char *typed;
        const char *tail;
    } cases[] = {
        {text_search, "zzz\r", "\r\r\rText Not Found.\r\n\rPress any key to continue ... "},
        {state_search, "prairie\r", "\r\r\rText Not Found.\r\n\rPress any key to continue ... "},
        {phone_search, "999-\r", "\r\r\rPhone Number Not Found.\r\n\rPress any key to continue ... "},
    };
    for (auto &c : cases) {
        type(c.typed);
        bool waited;
        std::string out = run(c.op, &waited);
        EXPECT_TRUE(waited) << c.typed;
        EXPECT_EQ(after_searching(out), c.tail) << c.typed;
    }
    list("");
    type("a\r");
    EXPECT_EQ(after_searching(run(text_search)), "\r\r\rText Not Found.\r\n\rPress any key to continue ... ");
}

// The sysop's chat at the prompt and at the key wait: below its end the
// caller gets the search's screen and prompt again with what was typed, or
// the key wait's text, and goes on from there.
TEST_F(Search, AChatAtThePromptOrTheKeyWaitShowsItAgain)
{
    list(kansas_list);
    const std::string ends = "Chat with the sysop ends.\r\n\r\n";
    when_waiting = std::string("Ho") + SYSOP_CHAT + SYSOP_CHAT + "use\r" + SYSOP_CHAT + SYSOP_CHAT + "x";
    bool waited;
    std::string p = plain(run(text_search, &waited));
    EXPECT_FALSE(waited);
    size_t first = p.find(ends), second = p.find(ends, first + 1);
    ASSERT_NE(second, std::string::npos) << p;
    std::string again = p.substr(first + ends.size(), second - first - ends.size());
    EXPECT_EQ(again.rfind("\x0c", 0), 0u) << again;  // the screen, cleared
    EXPECT_NE(again.find("   Enter text to search for: House\n\r"), std::string::npos) << again;
    EXPECT_NE(again.find("House of Bytes"), std::string::npos) << again;
    EXPECT_EQ(p.substr(second + ends.size()), "\rPress any key to continue ... ");
    EXPECT_EQ(count(p, "Press any key to continue ... "), 2u);
}

TEST_F(Search, EmptyTextReturnsAtOnce)
{
    list(kansas_list);
    for (void (*op)(void) : {text_search, state_search, phone_search}) {
        type("\r");
        bool waited;
        std::string p = plain(run(op, &waited));
        EXPECT_FALSE(waited);
        EXPECT_EQ(p.find("Searching"), std::string::npos);
        EXPECT_EQ(p.substr(p.size() - 4), ": \n\r");
    }
}

TEST_F(Search, InputRangeAndLength)
{
    std::string name25(25, 'a');
    list(board("x" + name25 + "y") + board("Zeta", "913-555-0199"));
    type(name25 + "X\rk");  // the 26th character is not taken
    EXPECT_NE(after_searching(run(text_search)).find("x" + name25 + "y"), std::string::npos);
    type("9a1b3Z-\rk");  // no letters at the phone prompt
    std::string p = plain(run(phone_search));
    EXPECT_NE(p.find("search for: 913-\n\r"), std::string::npos);
    EXPECT_NE(after_searching(p).find("Zeta"), std::string::npos);
}

TEST_F(Search, StateSearchWalksEverySectionThatBeginsWithTheText)
{
    list("North Carolina\r\n"
         "==============\r\n" +  // the line after a header: never a separator
         board("Outer Banks Online") +
         "=========================\r\n"
         "Ohio\r\n" +
         board("Buckeye Base") +
         "-------------------------\r\n"
         "north dakota\r\n" +
         board("Badlands Bulletin") + board("Prairie Pothole"));  // no closing separator
    type("NORTH\rk");
    bool waited;
    std::string tail = after_searching(run(state_search, &waited));
    EXPECT_FALSE(waited);
    std::string wipe = "\r" + std::string(18, ' ') + "\r";
    EXPECT_EQ(tail,
              "\r\r" + wipe +
                  "\rNorth Carolina\n\r"
                  "\r==============\n\r"
                  "\r" +
                  as_read(board("Outer Banks Online")) +
                  "\r"
                  "\r=========================\n\r" +
                  wipe +
                  "\rnorth dakota\n\r"
                  "\r" +
                  as_read(board("Badlands Bulletin")) +
                  "\r"
                  "\r" +
                  as_read(board("Prairie Pothole")) +
                  "\r"
                  "\rPress any key to continue ... ");
}

// 20 lines of the first section fill the first page with the reset: the
// prompt comes right after the second header.
TEST_F(Search, StopAtThePromptAfterAHeaderEndsTheSearch)
{
    std::string text = "Nab\r\n----\r\n";
    for (int i = 0; i < 17; ++i)
        text += board("Board " + std::to_string(i));
    text += "=====\r\nNac\r\n----\r\n" + board("Never shown") + "=====\r\n";
    list(text);
    type("na\rS");
    bool waited;
    std::string tail = after_searching(run(state_search, &waited));
    EXPECT_FALSE(waited);
    EXPECT_EQ(count(tail, "<S>top, <N>onstop, <Enter> for more?"), 1u);
    size_t prompt = tail.find("<S>top");
    EXPECT_EQ(tail.substr(prompt - 6, 6), "\rNac\n\r");
    EXPECT_EQ(tail.substr(prompt + 36), "\r" + std::string(36, ' ') + "\r");  // the prompt blanked, no more
    EXPECT_EQ(tail.find("Never shown"), std::string::npos);
}

TEST_F(Search, NonstopShowsTheRestWithoutPrompts)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += board("Hub " + std::to_string(i));
    list(text);
    type("hub\rNk");
    std::string tail = after_searching(run(text_search));
    EXPECT_EQ(count(tail, "<S>top"), 1u);
    EXPECT_EQ(count(tail, "\rHub "), 60u);
    EXPECT_EQ(tail.substr(tail.size() - 31), "\rPress any key to continue ... ");
    // the next search pages again
    type("hub\r\rSk");
    tail = after_searching(run(text_search));
    EXPECT_EQ(count(tail, "<S>top"), 2u);
    EXPECT_EQ(count(tail, "\rHub "), 21u + 22u);
    EXPECT_EQ(tail.find("Press any key"), std::string::npos);
}

TEST_F(Search, ColoursAtTheirPlaces)
{
    list(kansas_list);
    struct {
        const char *what;
        int8_t prompt, result;
        int at_prompt, typing, searching, hits, press;
    } cases[] = {
        {"defaults", 3, 3, 0x03, 0x0B, 0x83, 0x03, 0x0B},
        {"bright white on blue", 3, 0x1F, 0x03, 0x0B, 0x9F, 0x1F, 0x27},
        {"bright cyan carries", 11, 11, 0x0B, 0x13, 0x8B, 0x0B, 0x13},
        // 255 reads as -1: left as it was, and its + 8 is grey on black
        {"result 255", 3, (int8_t)255, 0x03, 0x0B, 0x0B, 0x0B, 0x07},
        // 247 + 8 reads as -1: the typing stays in the prompt's colour
        {"prompt 247", (int8_t)247, 3, 0xF7, 0xF7, 0x83, 0x03, 0x0B},
    };
    for (auto &c : cases) {
        name_search_color = c.prompt;
        result_color = c.result;
        type("house\rk");
        std::string out = run(text_search);
        size_t prompt = out.find("Enter text");
        EXPECT_EQ(colour_of(out, "Enter text"), c.at_prompt) << c.what;
        EXPECT_EQ(colour_of(out, "house", prompt), c.typing) << c.what;
        EXPECT_EQ(colour_of(out, "Searching"), c.searching) << c.what;
        EXPECT_EQ(colour_of(out, "House of Bytes"), c.hits) << c.what;
        EXPECT_EQ(colour_of(out, "Press any key"), c.press) << c.what;
    }
    state_search_color = 0x0E;
    phone_search_color = 0x0D;
    type("zz\rk");
    EXPECT_EQ(colour_of(run(state_search), "Enter state"), 0x0E);
    type("99\rk");
    std::string out = run(phone_search);
    EXPECT_EQ(colour_of(out, "Enter phone"), 0x0D);
    EXPECT_EQ(colour_of(out, "99", out.find("Enter phone")), 0x15);
}

TEST_F(Search, ColourCodesInListLinesTakeEffect)
{
    list(board("`bright red`Red Rock BBS") +
         board("@\x41"
               "Blue Moon BBS"));
    type("bbs\rk");
    std::string out = run(text_search);
    EXPECT_EQ(colour_of(out, "Red Rock"), 0x0C);
    EXPECT_EQ(colour_of(out, "Blue Moon"), 0x41);
    EXPECT_EQ(plain(out).find("bright red"), std::string::npos);
}

TEST_F(Search, WholeListPagesAndStopsAtASpace)
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "Line " + std::to_string(i) + "\r\n";
    list(text);
    when_waiting = "\rk";  // Enter at the first prompt
    std::string p = plain(run(display_all));
    size_t prompt = p.find("<S>top");
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(count(p.substr(0, prompt), "\rLine "), 21u);
    EXPECT_EQ(count(p, "\rLine "), 30u);
    EXPECT_EQ(p.substr(p.size() - 31), "\rPress any key to continue ... ");

    type(" ");  // a space ends it after the first line
    when_waiting = "k";
    p = plain(run(display_all));
    EXPECT_EQ(count(p, "\rLine "), 1u);
    EXPECT_NE(p.find("\rLine 0\n\r\rPress any key to continue ... "), std::string::npos);

    when_waiting = "S";  // Stop: no key wait
    bool waited;
    p = plain(run(display_all, &waited));
    EXPECT_FALSE(waited);
    EXPECT_EQ(p.find("Press any key"), std::string::npos);
}

TEST_F(Search, WholeListEndsAtCtrlZOrTheLastLine)
{
    struct {
        const char *what;
        std::string bytes, tail;
    } cases[] = {
        {"empty", "", "\n\r\r\r\r\r\rPress any key to continue ... "},
        {"no final line feed", "a\r\nb", "\r\r\ra\n\r\rb\r\rPress any key to continue ... "},
        {"Ctrl-Z",
         "a\r\nb\r\n\x1a"
         "c\r\n",
         "\r\r\ra\n\r\rb\n\r\r\r\rPress any key to continue ... "},
    };
    for (auto &c : cases) {
        list(c.bytes);
        when_waiting = "k";
        std::string p = plain(run(display_all));
        EXPECT_EQ(p.substr(p.size() - c.tail.size()), c.tail) << c.what;
    }
}

// Binary bytes, NUL bytes and a line of 100,000 bytes are read in pieces of
// 83 and tested like any other line.
TEST_F(Search, BinaryAndOverlongLines)
{
    std::string text(100000, 'q');
    text += "\r\n";
    for (int b = 0; b < 256; ++b)
        text += (char)(b == 0x1A ? 'z' : b);
    text += "\r\n" + std::string("\0\0x", 3) + std::string(50, 'q') + "\r\n";
    list(text);
    type("qqq\rNk");
    std::string tail = after_searching(run(text_search));
    // 1204 full pieces of 83, the last 68 with the line feed, then the line
    // with NUL bytes, which are shown as blanks
    EXPECT_EQ(count(tail, "\r" + std::string(83, 'q') + "\r"), 1204u);
    std::string end =
        std::string(68, 'q') + "\n\r\r  x" + std::string(50, 'q') + "\n\r\rPress any key to continue ... ";
    ASSERT_GE(tail.size(), end.size());
    EXPECT_EQ(tail.substr(tail.size() - end.size()), end);
    EXPECT_EQ(count(tail, "<S>top"), 1u);  // the NUL line did not restart the paging
}

TEST_F(Search, ListLockedForThreeSecondsIsSearchedWithoutAMessage)
{
    list(kansas_list);
    int fd = open("REGLIST.TXT", O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    on_sleep = [fd] {
        if (sleeps.size() == 12)
            flock(fd, LOCK_UN);
    };
    type("house\rk");
    std::string p = plain(run(text_search));
    close(fd);
    EXPECT_EQ(sleeps, std::vector<int64_t>(12, 250));
    EXPECT_EQ(p.find("Error"), std::string::npos);
    EXPECT_NE(p.find("House of Bytes"), std::string::npos);
}

// The pause between tries runs the supervision pass: a caller lost during it
// ends the session there, with no more tries and no messages.
TEST_F(Search, CallerLostWhileTheListIsLockedEndsAtThatPause)
{
    list(kansas_list);
    int fd = open("REGLIST.TXT", O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    on_sleep = [] {
        if (sleeps.size() == 3)
            line_mark_lost();
    };
    od_kernel_hook = []() -> int64_t {
        if (line_is_lost())
            throw ended{1};
        return 0;
    };
    type("house\rk");
    int code = -1;
    try {
        text_search();
    } catch (ended &e) {
        code = e.code;
    }
    close(fd);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(sleeps, std::vector<int64_t>(3, 250));
    EXPECT_EQ(plain(capture::take()).find("Error"), std::string::npos);
}

// A scan that shows nothing runs one pass for each 64 KiB it reads, not one
// for each line, and ends where a pass ends the session.
TEST_F(Search, LongScanRunsAPassForEachBufferRead)
{
    std::string text;
    while (text.size() < 16 * LIST_BUF_SIZE)
        text += board("Filler board");
    text += board("Last board");
    list(text);
    static int passes, end_at;
    passes = 0;
    end_at = -1;
    od_kernel_hook = []() -> int64_t {
        if (++passes == end_at)
            throw ended{1};
        return 0;
    };
    od_flag matches = FALSE;
    list_file *lf = file_open(LIST_FILE_NAME, "r");
    ASSERT_NE(lf, nullptr);
    search_scan(lf, SEARCH_NAME, "nowhere", &matches);
    file_close(lf);
    EXPECT_FALSE(matches);
    EXPECT_GE(passes, 17);  // 17 buffers and the end
    EXPECT_LE(passes, 20);

    // ended by the pass before the third read: the last board is never reached
    passes = 0;
    end_at = 3;
    int code = -1;
    lf = file_open(LIST_FILE_NAME, "r");
    try {
        search_scan(lf, SEARCH_NAME, "last", &matches);
    } catch (ended &e) {
        code = e.code;
    }
    file_close(lf);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(matches);
    EXPECT_EQ(capture::take().find("Last board"), std::string::npos);
}

// A list that stays locked, is gone, or is a directory ends the door with the
// open-failure messages; the BBS's name is shown as it is ("the BBS" when
// there is none, here with the list gone).
TEST_F(Search, ListThatCannotBeOpenedEndsTheDoor)
{
    for (int kind = 0; kind < 3; ++kind) {
        const char *bbs = kind == 1 ? "" : "Red `bright red`Room @A BBS";
        const std::string tail = "\n\r\n\rError: Ostrel could not open REGLIST.TXT."
                                 "\n\r       Please report this problem to your sysop!"
                                 "\n\r\n\rPress any key to exit ..."
                                 "\n\r\n\rReturning you to " +
            std::string(*bbs ? bbs : "the BBS") + "...\n\r";
        int fd = -1;
        if (kind == 0) {
            list(kansas_list);
            fd = open("REGLIST.TXT", O_RDONLY);
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
        } else if (kind == 2) {
            ASSERT_EQ(mkdir("REGLIST.TXT", 0755), 0);
        }
        sleeps.clear();
        exitpath_reset();
        inited = 1;
        capture::reset();
        strcpy(od_control.system_name, bbs);
        type("house\rk");
        int code = -1;
        try {
            kind == 1 ? display_all() : text_search();
        } catch (ended &e) {
            code = e.code;
        }
        std::string p = plain(capture::take());
        EXPECT_EQ(code, 10) << kind;
        EXPECT_EQ(sleeps, std::vector<int64_t>(20, 250)) << kind;
        ASSERT_GE(p.size(), tail.size());
        EXPECT_EQ(p.substr(p.size() - tail.size()), tail) << kind;
        EXPECT_EQ(p.find("Not Found"), std::string::npos);
        if (fd >= 0) {
            close(fd);
            unlink("REGLIST.TXT");
        }
        rmdir("REGLIST.TXT");
    }
}

// The list is renamed over once its first hit is shown: the scan goes on in
// the old file to its end, through buffers read after the rename.
TEST_F(Search, ListRenamedOverDuringASearchStaysTheOldList)
{
    std::string old_text = board("First old hit");
    while (old_text.size() < 3 * LIST_BUF_SIZE / 2)
        old_text += board("Filler board");
    old_text += board("Middle old hit");
    while (old_text.size() < 3 * LIST_BUF_SIZE)
        old_text += board("Filler board");
    old_text += board("Last old hit");
    list(old_text);
    write_file(dir + "/NEW.TXT", board("New hit"));
    static bool renamed;
    renamed = false;
    od_kernel_hook = []() -> int64_t {
        if (!renamed && line_num >= 2) {  // the first hit has been shown
            renamed = true;
            rename("NEW.TXT", "REGLIST.TXT");
        }
        return 0;
    };
    type("hit\rk");
    std::string tail = after_searching(run(text_search));
    EXPECT_TRUE(renamed);
    EXPECT_NE(tail.find("First old hit"), std::string::npos);
    EXPECT_NE(tail.find("Middle old hit"), std::string::npos);
    EXPECT_NE(tail.find("Last old hit"), std::string::npos);
    EXPECT_EQ(tail.find("New hit"), std::string::npos);
}

TEST_F(Search, ListFoundInAnyCase)
{
    write_file(dir + "/reglist.txt", kansas_list);
    type("house\rk");
    EXPECT_NE(after_searching(run(text_search)).find("House of Bytes"), std::string::npos);
}

}  // namespace
