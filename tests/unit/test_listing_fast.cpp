// The whole-list view in Nonstop, which takes runs of ordinary lines at once,
// against the same view line by line (search_fast_listing 0): on generated
// lists full of odd lines (stray CRs, lines of 82 to 84 characters and longer,
// NUL bytes, colour codes, tabs and backspaces, a Ctrl-Z, no final line feed,
// lines across the reader's buffer ends) the caller must get the same bytes
// and the local screen must end the same, in any output window, with the
// supervision pass run after every piece or once at the end, and with the
// reader's buffer ending anywhere. A space typed during the run still stops
// it after a line; any other key is passed over. The hits of a name or phone
// search in Nonstop or within a page, taken a piece at a time, against the
// same search line by line too.
#include "test_door_fixture.h"

#include <random>

#include "platform/kernel_hook.h"
#include "tests/unit/list_scan_check.h"

using namespace doorfix;

namespace
{

// A board list of size bytes or more. With odd set, lines of every kind the
// long way must take are mixed in among ordinary board lines.
std::string make_list(std::mt19937 &rng, size_t size, bool odd)
{
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    static const int lengths[] = {0, 1, 38, 40, 41, 60, 79, 80, 81, 82, 83, 84, 85, 100, 200};
    std::string out;
    while (out.size() < size) {
        int len = odd ? lengths[pick((int)(sizeof lengths / sizeof lengths[0]))] : 40 + pick(30);
        std::string line;
        for (int i = 0; i < len; ++i)
            line += "Prairie Wind BBS 913-555-0101 "[pick(30)];
        if (odd) {
            switch (pick(16)) {
            case 0:
                line.insert((size_t)pick(len + 1), 1, '\r');  // a stray CR
                break;
            case 1:
                line.insert((size_t)pick(len + 1), 1, '\0');
                break;
            case 2:
                line.insert((size_t)pick(len + 1), "`bright red`");
                break;
            case 3:
                line.insert((size_t)pick(len + 1), "@A");
                break;
            case 4:
                line.insert((size_t)pick(len + 1), 1, "\t\b\a\x1b"[pick(4)]);
                break;
            default:
                break;
            }
        }
        out += line + (pick(4) ? "\r\n" : "\n");
    }
    if (odd && pick(2))
        out.resize(out.size() - 1 - (size_t)pick(2));  // no final line feed, perhaps a lone CR
    if (odd && pick(3) == 0)
        out[out.size() - 1 - (size_t)pick(2000)] = 0x1A;  // the file ends there
    return out;
}

// Board lines of letters, each with a number in column 40, and now and then
// a line of another kind.
std::string board_list(std::mt19937 &rng, int lines)
{
    std::string out;
    for (int i = 0; i < lines; ++i) {
        std::string name;
        for (int k = 0, n = 10 + (int)(rng() % 29); k < n; ++k)
            name += "Prairie Wind BBS "[rng() % 17];
        out += rng() % 8 ? board(name, "913-555-" + std::to_string(1000 + rng() % 9000)) : name + "\r\n";
    }
    return out;
}

// The local screen's state, for comparing two runs.
struct screen_state {
    screen s;
    bool operator==(const screen_state &o) const
    {
        return screen_same_cells(&s, &o.s) && s.row == o.s.row && s.col == o.s.col &&
            s.wrap_pending == o.s.wrap_pending && s.attr == o.s.attr;
    }
};

// A hook that names a quiet period the test clock never leaves: no pass is
// due until something calls for one, as in a session where the listing takes
// less than the period.
int hook_calls;
int64_t quiet_hook(void)
{
    ++hook_calls;
    pass_quiet_from = clock_ms;
    pass_quiet_until = clock_ms + 1000000;
    return 0;
}
int64_t counting_hook(void)
{
    ++hook_calls;
    return 0;
}

class Listing : public Door
{
protected:
    // The listing of the list in REGLIST.TXT, the caller choosing Nonstop at
    // the first prompt, one way or the other; the output window and the wrap
    // set as given first.
    std::string show(int fast, int64_t (*hook)(void), const int window[4], int wrap, int baud,
                     screen_state *after)
    {
        capture::reset();
        od_control.baud = baud;
        phys_window(window[0], window[1], window[2], window[3]);
        phys_screen.wrap = wrap;
        search_fast_listing = fast;
        od_kernel_hook = hook;
        hook_calls = 0;
        when_waiting = "Nk";
        std::string out = run(display_all);
        search_fast_listing = 1;
        after->s = phys_screen;
        return out;
    }
};

TEST_F(Listing, SameAsLineByLine)
{
    static const int windows[][4] = {{1, 1, 80, 23}, {1, 1, 80, 25}, {10, 5, 50, 12}, {1, 24, 80, 24}};
    std::mt19937 rng(12);
    for (int round = 0; round < 24; ++round) {
        bool odd = round % 4 != 0;
        std::string text = make_list(rng, odd ? 150000 + rng() % 100000 : 200000, odd);
        list(text);
        const int *window = windows[round % 4];
        int wrap = round % 3 != 2;
        int baud = round % 5 == 4 ? 0 : 38400;  // a local session now and then
        int64_t (*hook)(void) = round % 2 ? quiet_hook : nullptr;
        screen_state slow, fast;
        std::string by_line = show(0, hook, window, wrap, baud, &slow);
        std::string at_once = show(1, hook, window, wrap, baud, &fast);
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(at_once.size(), by_line.size());
        EXPECT_TRUE(at_once == by_line);
        EXPECT_TRUE(fast == slow);
        if (baud) {
            EXPECT_NE(by_line.find("Press any key to continue"), std::string::npos);
        }
    }
}

// The reader's buffer ending anywhere (the list from a socket in pieces):
// the runs taken at once and the local screen drawn with their last lines
// only are the line reader's.
TEST_F(Listing, SameAsTheLineReaderWithBufferEndsAnywhere)
{
    std::mt19937 rng(21);
    static const size_t sizes[] = {1, 7, 41, 83, 84, 85, 200, 4000};
    for (int round = 0; round < 12; ++round) {
        std::string text = make_list(rng, 30000, round % 3 != 0);
        std::vector<size_t> pieces;
        for (size_t at = 0; at < text.size(); at += pieces.back())
            pieces.push_back(sizes[rng() % 8]);
        screen by_line, at_once;
        screen_init(&by_line);
        if (round % 2)
            screen_set_window(&by_line, 5, 3, 60, 9);
        at_once = by_line;
        SCOPED_TRACE("round " + std::to_string(round));
        std::string slow = list_scan_check::listing(text, pieces, false, '`', '@', &by_line);
        std::string fast = list_scan_check::listing(text, pieces, true, '`', '@', &at_once);
        EXPECT_TRUE(fast == slow);
        EXPECT_TRUE(screen_same_cells(&by_line, &at_once));
        EXPECT_EQ(at_once.row, by_line.row);
        EXPECT_EQ(at_once.col, by_line.col);
    }
}

// The run is taken at once: with a quiet period the pass is not run after
// every line, and the local screen is drawn only with the last lines.
TEST_F(Listing, PlainListTakesTheRun)
{
    std::mt19937 rng(3);
    std::string text = make_list(rng, 400000, false);
    list(text);
    size_t lines = (size_t)count(text, "\n");
    static const int window[4] = {1, 1, 80, 23};
    screen_state slow, fast;
    show(0, quiet_hook, window, 1, 38400, &slow);
    int by_line = hook_calls;
    show(1, quiet_hook, window, 1, 38400, &fast);
    EXPECT_TRUE(fast == slow);
    EXPECT_GE(by_line, 2);
    EXPECT_LT((size_t)hook_calls, lines / 100);
}

// A key the pass brings in during the run: a space stops the listing after a
// whole line, and the key wait follows; any other key is taken and the
// listing goes on to its end.
TEST_F(Listing, KeysDuringTheRun)
{
    std::mt19937 rng(5);
    list(make_list(rng, 300000, false));
    static const int window[4] = {1, 1, 80, 23};
    screen_state whole_screen, after;
    std::string whole = plain(show(1, counting_hook, window, 1, 38400, &whole_screen));
    static uint8_t key;
    static int at_call;
    for (uint8_t k : {(uint8_t)' ', (uint8_t)'x'}) {
        key = k;
        at_call = 5;
        std::string out = plain(show(
            1,
            []() -> int64_t {
                if (continuous && ++hook_calls == at_call)
                    add_to_buffer(key, 0);
                return 0;
            },
            window, 1, 38400, &after));
        const std::string wait = "\rPress any key to continue ... ";
        ASSERT_GT(out.size(), wait.size());
        if (k == 'x') {
            EXPECT_TRUE(out == whole);
            continue;
        }
        std::string shown = out.substr(0, out.size() - wait.size());
        EXPECT_EQ(out.substr(shown.size()), wait);
        EXPECT_LT(shown.size(), whole.size() / 2);
        EXPECT_EQ(whole.compare(0, shown.size(), shown), 0);  // what came before is the listing's start
        EXPECT_EQ(shown.substr(shown.size() - 2), "\n\r");    // and it ends with a whole line
    }
}

// The hits of a name or phone search that need no page prompt (Nonstop, or
// the rest of a page) go out a piece at a time, the local screen drawn with
// the last of them: against the same search line by line, the caller gets
// the same bytes and the local screen ends the same, with lines the long way
// must show among them (colour codes, NUL bytes, lines without their line
// feed), through page prompts answered with Enter, Nonstop and Stop, in any
// output window, in a local session too. And at every pass in Nonstop, where
// a console that attaches takes its first screen, the local screen is the
// line-by-line path's after the same bytes.
std::vector<std::pair<size_t, screen>> snaps;  // the bytes handed to the line at a pass, and the screen
std::vector<size_t> wanted;                    // the sizes the line-by-line run records its screen at
bool snap_fast;
bool snap_quiet;  // the hook names a quiet period the clock never leaves: passes before reads only
int64_t snap_hook(void)
{
    ++hook_calls;
    if (snap_quiet && snap_fast) {
        pass_quiet_from = clock_ms;
        pass_quiet_until = clock_ms + 1000000;
    }
    size_t at = capture::sent.size() + (size_t)line_output_pending();
    if (snap_fast) {
        // In Nonstop: before it, the search's screen and prompt, which take
        // the same way either way.
        if (continuous)
            snaps.push_back({at, phys_screen});
    } else {
        for (size_t i = 0; i < wanted.size(); ++i)
            if (wanted[i] == at) {
                snaps[i].second = phys_screen;
                wanted[i] = SIZE_MAX;  // the first pass after those bytes: the line is drawn
            }
    }
    return 0;
}

TEST_F(Listing, SearchHitsSameAsLineByLine)
{
    struct hit_case {
        const char *what;
        void (*search)(void);
        const char *text;     // typed at the search's prompt
        std::string answers;  // the page prompts' answers and the key wait's key
        bool odd;
        int window, wrap, baud;
        size_t lines = 200;  // at least this many lines shown
    };
    const hit_case cases[] = {
        {"Nonstop at once", text_search, "i", "Nk", false, 0, 1, 38400},
        {"Nonstop among odd lines", text_search, "i", "Nk", true, 0, 1, 38400},
        {"Nonstop, phone numbers", phone_search, "555", "Nk", false, 2, 0, 38400},
        {"Enter, Enter, then Nonstop", text_search, "r", "\r\rNk", true, 1, 1, 38400},
        {"every page with Enter", text_search, "w", std::string(400, '\r'), true, 3, 1, 38400},
        {"Stop at the third page", text_search, "i", "\r\rS", true, 0, 1, 38400, 30},
        {"a local session", text_search, "i", "\rNk", true, 2, 1, 0},
    };
    static const int windows[][4] = {{1, 1, 80, 23}, {1, 1, 80, 25}, {10, 5, 50, 12}, {1, 24, 80, 24}};
    std::mt19937 rng(31);
    for (const hit_case &c : cases) {
        SCOPED_TRACE(c.what);
        list(c.search == phone_search ? board_list(rng, 3000)
                                      : make_list(rng, c.odd ? 150000 : 200000, c.odd));
        screen_state slow, fast;
        auto search = [&](int way, int64_t (*hook)(void), screen_state *after) {
            capture::reset();
            od_control.baud = c.baud;
            const int *w = windows[c.window];
            phys_window(w[0], w[1], w[2], w[3]);
            phys_screen.wrap = c.wrap;
            search_fast_listing = way;
            od_kernel_hook = hook;
            continuous = FALSE;  // as the menu leaves it
            line_num = 0;
            when_waiting = std::string(c.text) + "\r" + c.answers;
            std::string out = run(c.search);
            search_fast_listing = 1;
            after->s = phys_screen;
            return out;
        };
        std::string by_line = search(0, nullptr, &slow);
        std::string at_once = search(1, quiet_hook, &fast);
        ASSERT_EQ(at_once.size(), by_line.size());
        EXPECT_TRUE(at_once == by_line);
        EXPECT_TRUE(fast == slow);
        if (c.baud) {
            EXPECT_GT(count(by_line, "\n\r"), c.lines) << "hits to show";
            EXPECT_EQ(by_line.find("Press any key") == std::string::npos, c.answers.back() == 'S');
        }

        // A pass after every piece, or only before each read of the list:
        // the screen's cells and cursor there against the line-by-line
        // path's once the same bytes were handed to the line (a colour set
        // sends its bytes before it takes effect, so the attribute of a size
        // is not one).
        if (!c.baud)
            continue;  // no bytes to tell the passes apart by
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(quiet ? "passes before reads" : "a pass after every piece");
            snaps.clear();
            snap_fast = true;
            snap_quiet = quiet;
            std::string passed = search(1, snap_hook, &fast);
            EXPECT_TRUE(passed == by_line);
            EXPECT_TRUE(fast == slow);
            wanted.clear();
            for (auto &snap : snaps)
                wanted.push_back(snap.first);
            std::vector<std::pair<size_t, screen>> at_fast = snaps;
            snap_fast = false;
            search(0, snap_hook, &slow);
            size_t differ = 0;
            for (size_t i = 0; i < at_fast.size(); ++i) {
                const screen &a = at_fast[i].second, &b = snaps[i].second;
                EXPECT_EQ(wanted[i], SIZE_MAX)
                    << "no line-by-line pass after " << at_fast[i].first << " bytes";
                differ += !screen_same_cells(&a, &b) || a.row != b.row || a.col != b.col ||
                    a.wrap_pending != b.wrap_pending;
            }
            EXPECT_EQ(differ, 0u) << "of " << at_fast.size() << " passes";
            if (c.answers.find('N') != std::string::npos) {
                EXPECT_GE(at_fast.size(), quiet ? 2u : 20u);
            }
        }
    }
}

}  // namespace
