// The paged output: the page prompt after 21 lines on the first page and 22
// on every later one, its answers from scripted keys, what it leaves on the
// screen, and lines printed as arguments.
#include "test_door_fixture.h"

using namespace doorfix;

namespace {

class Results : public Door {};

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

TEST_F(Results, LineIsAnArgumentAndThePromptStays)
{
    display_results("");
    display_results("100% %s %d\n");
    EXPECT_EQ(plain(capture::take()), "\r\r\r100% %s %d\n\r");

    // fill the page, answer Enter, then a short line over the prompt
    when_waiting = "\r";
    for (int i = 2; i <= 21; ++i)
        display_results("board line of the list, long enough\n");
    int r = phys_screen.row;
    display_results("twenty characters...");
    std::string row;
    for (int c = 0; c < 40; ++c)
        row += (char)phys_screen.cells[r][c].ch;
    EXPECT_EQ(row, "twenty characters...Enter> for more?    ");
    EXPECT_EQ(phys_screen.row, r);
    EXPECT_EQ(phys_screen.col, 0);
}

}  // namespace
