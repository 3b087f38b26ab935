// Screen files: the search by the caller's terminal, names in either case,
// the bytes sent unchanged, the stop and pause keys, and RIP files with
// their local companion or window.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/kit/input.h"
#include "platform/kit/output.h"
#include "test_line_capture.h"

namespace
{

class SendFile : public ::testing::Test
{
protected:
    char dir[64] = "/tmp/ostrel_sendfile_XXXXXX";
    char old_cwd[4096];

    void SetUp() override
    {
        capture::reset();
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override
    {
        od_kernel_hook = nullptr;
        ASSERT_EQ(chdir(old_cwd), 0);
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    static void put(const std::string &name, const std::string &bytes)
    {
        FILE *fp = fopen(name.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), fp);
        fclose(fp);
    }
    // The text of local screen row r, trailing blanks cut.
    static std::string local_row(int r)
    {
        std::string s;
        for (int c = 0; c < SCREEN_COLS; c++)
            s += (char)phys_screen.cells[r][c].ch;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
            s.pop_back();
        return s;
    }
};

struct search_case {
    const char *files;  // which of r, v, n, a exist (RIP, AVT, ANS, ASC)
    od_flag rip, avatar, ansi;
    char sent;  // the one sent, 0 none
};

TEST_F(SendFile, SearchOrderByTerminal)
{
    const search_case cases[] = {
        {"na", 0, 0, 1, 'n'},  {"na", 0, 0, 0, 'a'},  {"n", 0, 0, 0, 0},  // only an ANSI file and a caller without ANSI
        {"a", 0, 0, 1, 'a'},  // the ASCII file serves an ANSI caller too
        {"vna", 0, 1, 0, 'v'}, {"vna", 0, 1, 1, 'v'}, {"na", 0, 1, 1, 'n'}, {"rna", 1, 0, 1, 'r'},
        {"rna", 0, 0, 1, 'n'},  // a RIP file only for a RIP caller
        {"", 1, 1, 1, 0},
    };
    const char *ext[] = {".RIP", ".AVT", ".ANS", ".ASC"};
    const char kinds[] = "rvna";
    for (const search_case &c : cases) {
        capture::reset();
        ASSERT_EQ(system("rm -f ./*"), 0);
        for (const char *f = c.files; *f; f++) {
            int k = (int)(strchr(kinds, *f) - kinds);
            // lower case on disk: found in either case
            std::string name = std::string("ostrel_1") + ext[k];
            for (char &ch : name)
                ch = (char)tolower((unsigned char)ch);
            put(name, std::string("file ") + *f + "\r\n");
        }
        od_control.user_rip = c.rip;
        od_control.user_avatar = c.avatar;
        od_control.user_ansi = c.ansi;
        od_control.od_error = 0;
        od_flag ok = od_send_file("OSTREL_1");
        std::string what = std::string(c.files) + " rip " + std::to_string(c.rip) + " avt " +
            std::to_string(c.avatar) + " ansi " + std::to_string(c.ansi);
        if (c.sent) {
            EXPECT_TRUE(ok) << what;
            EXPECT_EQ(capture::take(), std::string("file ") + c.sent + "\r\n") << what;
        } else {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(od_control.od_error, 4) << what;
            EXPECT_EQ(capture::take(), "") << what;
        }
    }
}

TEST_F(SendFile, FileThatCannotBeOpenedIsPassedOver)
{
    ASSERT_EQ(mkdir("OSTREL_2.ANS", 0755), 0);  // a directory is no screen file
    put("OSTREL_2.ASC", "plain\r\n");
    EXPECT_TRUE(od_send_file("OSTREL_2"));
    EXPECT_EQ(capture::take(), "plain\r\n");
}

TEST_F(SendFile, NameWithPeriodIsSentAsGiven)
{
    put("welcome.txt", "hello\r\n");
    EXPECT_TRUE(od_send_file("WELCOME.TXT"));
    EXPECT_EQ(capture::take(), "hello\r\n");
    EXPECT_FALSE(od_send_file("missing.txt"));
    EXPECT_EQ(od_control.od_error, 4);
}

int passes;
int64_t count_pass(void)
{
    passes++;
    return 0;
}

TEST_F(SendFile, AnyBytesSentUnchangedInPieces)
{
    std::string bytes = "\x1b[1;31mRed\x1b[" + std::string(3, '\0') + "\x1b[99999999;m\r\n";
    bytes += std::string(1000, 'x');  // one line far over 255 bytes, no line feed
    bytes += "\x16\x01";              // an AVATAR command cut short at the end
    put("OSTREL_3.ANS", bytes);
    od_kernel_hook = count_pass;
    passes = 0;
    EXPECT_TRUE(od_send_file("OSTREL_3"));
    EXPECT_EQ(capture::take(), bytes);
    EXPECT_GE(passes, 1 + 1000 / 255);
    EXPECT_EQ(local_row(0).substr(0, 3), "Red");
    EXPECT_EQ(phys_screen.cells[0][0].attr, 0x0C);
}

// Types the given key as the caller on the given pass.
int key_pass;
uint8_t key_byte;
int64_t key_on_pass(void)
{
    if (++passes == key_pass)
        add_to_buffer(key_byte, 0);
    return 0;
}

TEST_F(SendFile, StopKeysEndTheFileAndStayForTheNextInput)
{
    std::string body;
    for (int i = 0; i < 200; i++)
        body += "line " + std::to_string(i) + " of the search screen\r\n";
    put("OSTREL_2.ANS", body);
    for (uint8_t key : {(uint8_t)'s', (uint8_t)'S', (uint8_t)3, (uint8_t)11, (uint8_t)24}) {
        capture::reset();
        od_kernel_hook = key_on_pass;
        passes = 0;
        key_pass = 5;
        key_byte = key;
        EXPECT_TRUE(od_send_file("OSTREL_2"));
        od_kernel_hook = nullptr;
        std::string got = capture::take();
        EXPECT_LT(got.size(), body.size()) << (int)key;
        EXPECT_EQ(got, body.substr(0, got.size())) << (int)key;
        EXPECT_EQ(input_peek(), key);
        EXPECT_EQ(local_row(3), "line 3 of the search screen");  // four pieces before the key
        EXPECT_EQ(local_row(4), "");
    }
    // the search text at the next prompt starts with the stop key
    capture::reset();
    od_kernel_hook = key_on_pass;
    passes = 0;
    key_pass = 3;
    key_byte = 's';
    od_send_file("OSTREL_2");
    od_kernel_hook = nullptr;
    add_to_buffer('u', 0);
    add_to_buffer('n', 0);
    add_to_buffer('\r', 0);
    char text[32];
    od_input_str(text, 25, ' ', 'z');
    EXPECT_STREQ(text, "sun");
}

// 'p' on the third pass, then 'x' (the key that goes on) while paused.
int64_t pause_then_key(void)
{
    ++passes;
    if (passes == 3)
        add_to_buffer('p', 0);
    if (passes == 4)
        add_to_buffer('y', 0);  // typed during the pause's emptying: taken as the key
    if (passes == 6)
        add_to_buffer('z', 0);  // after it: left for the next input
    return 0;
}

TEST_F(SendFile, PauseKeyWaitsForOneKey)
{
    std::string body;
    for (int i = 0; i < 20; i++)
        body += "row " + std::to_string(i) + "\r\n";
    put("OSTREL_4.ASC", body);
    od_kernel_hook = pause_then_key;
    passes = 0;
    EXPECT_TRUE(od_send_file("OSTREL_4"));
    od_kernel_hook = nullptr;
    EXPECT_EQ(capture::take(), body);
    EXPECT_EQ(input_waiting(), 1);
    EXPECT_EQ(input_peek(), 'z');
}

// 's' and 'p' as they arrive on given passes.
int64_t stop_and_pause_keys(void)
{
    ++passes;
    if (passes == 3)
        add_to_buffer('s', 0);
    if (passes == 5)
        add_to_buffer('p', 0);
    return 0;
}

// The sysop may turn the stop and the pause keys off; a screen file is never
// paused at the caller's screen length, whatever the page pausing says.
TEST_F(SendFile, KeysOnlyWhenAllowedAndNoScreenLengthPause)
{
    std::string body;
    for (int i = 0; i < 60; i++)
        body += "row " + std::to_string(i) + "\r\n";
    put("OSTREL_4.ASC", body);
    od_control.od_list_stop = 0;
    od_control.od_list_pause = 0;
    od_control.od_page_pausing = 1;
    od_control.user_screen_length = 5;
    add_to_buffer('k', 0);  // a pause of any kind would take it
    od_kernel_hook = stop_and_pause_keys;
    passes = 0;
    EXPECT_TRUE(od_send_file("OSTREL_4"));
    od_kernel_hook = nullptr;
    EXPECT_EQ(capture::take(), body);
    EXPECT_EQ(input_waiting(), 3);
    EXPECT_EQ(input_at(0), 'k');
    EXPECT_EQ(input_at(1), 's');
    EXPECT_EQ(input_at(2), 'p');
}

TEST_F(SendFile, RipFileGoesToCallerWithCompanionShownLocally)
{
    put("OSTREL_1.RIP", "!|rip data|\r\n");
    put("ostrel_1.asc", "Local view\r\n");
    od_control.user_rip = 1;
    od_control.user_ansi = 0;
    EXPECT_TRUE(od_send_file("OSTREL_1"));
    EXPECT_EQ(capture::take(), "!|rip data|\r\n");
    EXPECT_EQ(local_row(0), "Local view");
}

TEST_F(SendFile, RipFileWithoutCompanionShowsAWindowWhileSending)
{
    put("OSTREL_1.RIP", "!|rip data|\r\n");
    od_control.user_rip = 1;
    std::string seen;
    od_kernel_hook = []() -> int64_t {
        // what the local screen shows while the file goes out
        for (int c = 0; c < SCREEN_COLS; c++)
            if (phys_screen.cells[11][c].ch == 'O') {
                passes = 1;
                break;
            }
        return 0;
    };
    passes = 0;
    EXPECT_TRUE(od_send_file("OSTREL_1"));
    od_kernel_hook = nullptr;
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(capture::take(), "!|rip data|\r\n");
    EXPECT_EQ(local_row(11), "");  // removed once sent
}

}  // namespace
