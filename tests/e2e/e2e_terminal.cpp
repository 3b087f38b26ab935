// Checks of the harness itself, with small shell programs in the door's place:
// what a BBS terminal makes of CP437 bytes and colour commands, and how exit
// statuses and signals are reported. Every other end-to-end test leans on it.
#include "harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{

// Runs /bin/sh -c script in place of the door.
struct stand_in {
    std::string saved;
    explicit stand_in()
    {
        const char *b = getenv("OSTREL_BIN");
        saved = b ? b : "";
        setenv("OSTREL_BIN", "/bin/sh", 1);
    }
    ~stand_in() { setenv("OSTREL_BIN", saved.c_str(), 1); }
};

e2e_options shell(const std::string &script, bool cp437 = true)
{
    e2e_options o;
    o.args = {"-c", script};
    o.cwd = e2e_tempdir();
    o.cp437 = cp437;
    return o;
}

TEST(Harness, Cp437BytesShowAsTheirGlyphsAndControlsAct)
{
    stand_in s;
    // stty raw: the bytes reach the master exactly as written.
    e2e_door d(shell("stty raw -echo; printf "
                     "'A\\260\\333\\304\\263\\001\\032\\377B\\r\\nC\\000D\\tE\\033[3;5HF'; exec sleep 5"));
    ASSERT_TRUE(d.wait_for("F")) << d.screen();
    EXPECT_EQ(d.row(0), "A░█─│☺→\u00a0B");
    EXPECT_EQ(d.row(1), "CD      E");
    EXPECT_EQ(d.cell(2, 4).ch, "F");
    EXPECT_EQ(d.raw().substr(0, 3), "A\xb0\xdb");
}

TEST(Harness, FormFeedClearsTheCallersScreen)
{
    stand_in s;
    e2e_door d(shell("stty raw -echo; printf 'old\\r\\nrows\\014new'; exec sleep 5"));
    ASSERT_TRUE(d.wait_for("new")) << d.screen();
    EXPECT_EQ(d.row(0), "new");
    EXPECT_EQ(d.screen().find("old"), std::string::npos);
}

TEST(Harness, LocalConsoleBytesGoThroughAsUtf8)
{
    stand_in s;
    e2e_door d(shell("stty raw -echo; printf '\\342\\226\\221x\\260'; exec sleep 5", false));
    ASSERT_TRUE(d.wait_for("x")) << d.screen();
    EXPECT_EQ(d.cell(0, 0).ch, "░");
}

TEST(Harness, ColoursAreReportedAsPaletteIndexesWithBoldAsBright)
{
    stand_in s;
    e2e_door d(shell("stty raw -echo; printf "
                     "'\\033[0;36;40mc\\033[1;36;44mC\\033[0;5;37;41mf\\033[0;96mb\\033[38;5;12mi\\033[0md'; "
                     "exec sleep 5"));
    ASSERT_TRUE(d.wait_for("cCfbid")) << d.screen();
    struct {
        int col, fg, bg;
        bool bold, blink;
    } want[] = {
        {0, 6, 0, false, false},   {1, 14, 4, true, false},   {2, 7, 1, false, true},
        {3, 14, -1, false, false}, {4, 12, -1, false, false}, {5, -1, -1, false, false},
    };
    for (const auto &w : want) {
        e2e_cell c = d.cell(0, w.col);
        EXPECT_EQ(c.fg, w.fg) << "column " << w.col;
        EXPECT_EQ(c.bg, w.bg) << "column " << w.col;
        EXPECT_EQ(c.bold, w.bold) << "column " << w.col;
        EXPECT_EQ(c.blink, w.blink) << "column " << w.col;
    }
}

TEST(Harness, ExitStatusSignalAndHangup)
{
    stand_in s;
    {
        e2e_door d(shell("exit 10"));
        EXPECT_EQ(d.wait_exit(), 10);
    }
    {
        e2e_door d(shell("sleep 30"));
        EXPECT_EQ(d.wait_exit(200), -1);
        d.kill_signal(SIGTERM);
        EXPECT_EQ(d.wait_exit(), 128 + SIGTERM);
    }
    {
        // Closing the master hangs the line up: the shell gets SIGHUP.
        e2e_door d(shell("printf ready; sleep 30"));
        ASSERT_TRUE(d.wait_for("ready")) << d.screen();
        d.hangup();
        EXPECT_EQ(d.wait_exit(), 128 + SIGHUP);
    }
}

TEST(Harness, KeysReachTheProgramAndTheScreenIsReadAfterItEnds)
{
    stand_in s;
    e2e_door d(shell(
        "stty raw -echo; printf 'go'; k=$(dd bs=1 count=3 2>/dev/null); printf '\\r\\n[%s]' \"$k\"; exit 3"));
    ASSERT_TRUE(d.wait_for("go")) << d.screen();
    d.send("xyz");
    EXPECT_EQ(d.wait_exit(), 3);
    EXPECT_EQ(d.row(1), "[xyz]");
    EXPECT_TRUE(d.wait_gone("nothing", 10));
}

}  // namespace
