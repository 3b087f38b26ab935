// The paged output: the page prompt after 21 lines on the first page and 22
// on every later one, its answers from scripted keys, what it leaves on the
// screen, and lines printed as arguments.
#include "test_door_fixture.h"

using namespace doorfix;

namespace
{

class Results : public Door
{
};

const std::string prompt = "<S>top, <N>onstop, <Enter> for more?";

// Shows lines first..last and returns which of them asked the prompt (by
// number) and which returned TRUE.
void show(int first, int last, std::vector<int> *asked, std::vector<int> *stopped)
{
    for (int i = first; i <= last; ++i) {
        capture::take();
        char line[32];
        snprintf(line, sizeof line, "Line %d\n", i);
        if (display_results(line))
            stopped->push_back(i);
        if (capture::take().find(prompt) != std::string::npos)
            asked->push_back(i);
    }
}

TEST_F(Results, PagesAndAnswers)
{
    // x is ignored, Enter gives a page, N goes on to the end
    when_waiting = "x\rN";
    std::vector<int> asked, stopped;
    EXPECT_FALSE(display_results(""));
    show(1, 80, &asked, &stopped);
    EXPECT_EQ(asked, (std::vector<int>{21, 43}));
    EXPECT_TRUE(stopped.empty());
    EXPECT_TRUE(when_waiting.empty());
    EXPECT_TRUE(continuous);

    // a reset pages again; S stops that call only, the next counts from 0
    when_waiting = "sn";
    asked.clear();
    display_results("");
    EXPECT_FALSE(continuous);
    show(1, 50, &asked, &stopped);
    EXPECT_EQ(asked, (std::vector<int>{21, 43}));
    EXPECT_EQ(stopped, (std::vector<int>{21}));
}

// After the sysop's chat at the prompt the caller sees the prompt again, and
// the answer still counts.
TEST_F(Results, AChatAtThePromptShowsThePromptAgain)
{
    display_results("");
    when_waiting = std::string(1, SYSOP_CHAT) + SYSOP_CHAT + "s";
    for (int i = 1; i < 21; ++i)
        display_results("board\n");
    capture::take();
    EXPECT_TRUE(display_results("board\n"));
    std::string p = plain(capture::take());
    const std::string ends = "Chat with the sysop ends.\r\n\r\n";
    size_t at = p.find(ends);
    ASSERT_NE(at, std::string::npos) << p;
    EXPECT_EQ(p.substr(at + ends.size()), prompt + "\r" + std::string(prompt.size(), ' ') + "\r");
}

// The line goes out as an argument. An answered prompt is blanked (spaces
// and a carriage return), so a short line or an empty one after it shows
// nothing of it.
TEST_F(Results, LineIsAnArgumentAndTheAnsweredPromptIsBlanked)
{
    display_results("");
    display_results("100% %s %d\n");
    EXPECT_EQ(plain(capture::take()), "\r\r\r100% %s %d\n\r");

    when_waiting = "\r\r";
    int first = 2;
    for (const char *after : {"twenty characters...", "\n"}) {
        SCOPED_TRACE(after);
        for (int i = first; i <= 21; ++i)
            display_results("board line of the list, long enough\n");
        first = 1;  // the line after the prompt counts
        std::string sent = plain(capture::take());
        std::string blanked = prompt + "\r" + std::string(36, ' ') + "\r";
        ASSERT_GE(sent.size(), blanked.size());
        EXPECT_EQ(sent.substr(sent.size() - blanked.size()), blanked);
        display_results(after);
        // The row of the prompt: the cursor's, or the one above it after a
        // line feed (which may have scrolled the window).
        std::string text = after[0] == '\n' ? "" : after;
        int r = phys_screen.row - (text.empty() ? 1 : 0);
        std::string row;
        for (int c = 0; c < 40; ++c)
            row += (char)phys_screen.cells[r][c].ch;
        EXPECT_EQ(row, text + std::string(40 - text.size(), ' '));
        EXPECT_EQ(phys_screen.col, 0);
    }
    EXPECT_TRUE(when_waiting.empty());
}

}  // namespace
