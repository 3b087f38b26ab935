// The configuration reader: lines against the session values they give, the
// value readers, the paging hours on an injected weekday, "DoorDir", the file
// lookup with its fallback, the whole hand-off with session start, and the
// sample configuration against the keywords the door reads.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "door/ostrel.h"
#include "platform/console/console_server.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "session/config/config.h"
#include "session/session.h"
#include "test_clock_poll.h"

namespace
{

// Calls taken by record_hook, oldest first. SetUp empties it, so a test that calls SetUp for each
// case sees the calls of the current case alone.
std::vector<std::pair<std::string, std::string>> hook_calls;

// Both arguments become std::string at once, so neither may be null. A keyword without a value is
// expected with empty options, as "Unknown" is in UnknownKeywordsGoToTheHook.
void record_hook(char *keyword, char *options)
{
    hook_calls.emplace_back(keyword, options);
}

// The wall time the reader sees through fake_wall. SetUp puts it back to SUNDAY_NOON, so a test
// that wants another weekday must set it after SetUp and before read().
time_t fake_wall_value;
time_t fake_wall()
{
    return fake_wall_value;
}
// Monotonic time stands still at 0 and the sleep below does nothing, so no test here can depend on
// time passing.
int64_t fake_mono()
{
    return 0;
}
void fake_sleep(int64_t)
{
}
const os_clock fake_clock = {fake_mono, fake_wall, fake_sleep, test_clock_poll};

// 2024-01-07 12:00 UTC, a Sunday.
const time_t SUNDAY_NOON = 1704628800;

// Tests with a table of cases call SetUp again by hand before each case, so SetUp has to give the
// same fresh state whatever the last case left behind. TearDown runs once, after the test.
class Config : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Paging hours depend on the weekday, so the zone is fixed: noon on Sunday UTC is already
        // 01:00 on Monday at UTC+13. The tzset call makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        // This also clears od_config_function and the keyword table inside od_control. The table
        // must therefore be filled afterwards and put in upper case after that, and a case that
        // wants the hook must install it again after SetUp.
        memset(&od_control, 0, sizeof od_control);
        config_reset();
        config_fill_tables();
        config_upper_tables();
        hook_calls.clear();
        inited = 1;  // colour values must not start a session
        fake_wall_value = SUNDAY_NOON;
        os_set_clock(&fake_clock);
        config_begin();
    }
    // Puts back what the rest of the test program shares: the real clock, and inited at 0, as it
    // is before a session has started.
    void TearDown() override
    {
        config_reset();
        os_set_clock(nullptr);
        inited = 0;
    }
    // Reads text as a configuration file, then applies the deferred values
    // over what session start would have put there.
    void read(const std::string &text)
    {
        config_read_buffer(text.data(), text.size());
        // These four fields get the values session start would write over them. A test that finds
        // 200, 1440 or 15 afterwards thus knows that the configuration line was not taken.
        od_control.od_inactivity = 200;
        od_control.od_pagestartmin = od_control.od_pageendmin = 1440;
        od_control.od_page_len = 15;
        // With "InactivityTimeout 300" the field was just set to 200 and comes back here as 300;
        // with 40000, which is out of range, nothing is put back and 200 stays.
        config_apply_deferred();
    }
};

// One configuration text and the number it must lead to. The value is wide enough for the signed
// bytes, the 16-bit fields and the sums that pack two settings into one.
struct NumberCase {
    const char *text;
    // Called after the text has been read, so it sees the new value. A function rather than a
    // pointer, because the fields differ in width and some cases combine several of them.
    std::function<int64_t()> got;
    int64_t want;
};

TEST_F(Config, LinesGiveSessionValues)
{
    // Oversized numbers wrap to the field's width: PageDuration 300 gives 300 - 256 = 44, and
    // SerialPort COM257 gives 1. Colours are foreground plus 16 times background, with 8 for
    // bright and 0x80 for flashing: bright red on blue is 4 + 8 + 0x10 = 0x1C. The Node cases pack
    // number and auto flag: -1 * 10 + 1 = -9 for auto, 3 * 10 + 0 = 30 for a plain 3. A later
    // InactivityTimeout 0 cancels the 300 before it instead of leaving it.
    const NumberCase cases[] = {
        {"LocalMode no\n", [] { return od_control.od_force_local; }, 1},
        {"DisableLogging\n", [] { return od_control.od_logfile_disable; }, 1},
        {"InactivityTimeout 0\n", [] { return od_control.od_inactivity; }, 200},
        {"InactivityTimeout 40000\n", [] { return od_control.od_inactivity; }, 200},
        {"InactivityTimeout 32767\n", [] { return od_control.od_inactivity; }, 32767},
        {"InactivityTimeout 300\n", [] { return od_control.od_inactivity; }, 300},
        {"InactivityTimeout 300\nInactivityTimeout 0\n", [] { return od_control.od_inactivity; }, 200},
        {"ChatUserColour black\n", [] { return od_control.od_chat_colour2; }, 0},
        {"ChatSysopColour bright red on blue\n", [] { return od_control.od_chat_colour1; }, 0x1C},
        {"PopupMenuKeyColour flashing white on white\n", [] { return od_control.od_menu_key_col; },
         (int8_t)0xF7},
        {"PortAddress F8\n", [] { return od_control.od_com_address; }, 0x08},
        {"PortAddress 0F8\n", [] { return od_control.od_com_address; }, 0xF8},
        {"PortAddress 0x3F8\n", [] { return od_control.od_com_address; }, 0x3F8},
        {"SerialPort 1\n", [] { return _forced_port; }, 1},
        {"SerialPort COM257\n", [] { return _forced_port; }, 1},
        {"node 3\n", [] { return _node_number; }, 3},
        {"NODE 3\n", [] { return _node_number; }, 3},
        {"Node   3   ; third line\n", [] { return _node_number; }, 3},
        {"  \t; only a comment\n\n", [] { return _node_number; }, -1},
        // "auto": the lowest free node, no number; the last Node line counts.
        {"Node auto\n", [] { return _node_number * 10 + config_node_auto; }, -9},
        {"NODE AUTO ; one a caller\n", [] { return _node_number * 10 + config_node_auto; }, -9},
        {"Node auto\nNode 3\n", [] { return _node_number * 10 + config_node_auto; }, 30},
        {"Node 3\nNode Auto\n", [] { return _node_number * 10 + config_node_auto; }, -9},
        {"MaximumDoorTime 30\nMaximumDoorTime 45\n", [] { return od_control.od_maxtime; }, 45},
        {"MaximumDoorTime 123456789012345678901234567890\n", [] { return od_control.od_maxtime; }, 2770},
        {"LockedBPS 19200\n", [] { return _forced_bps; }, 19200},
        {"LockedBPS 115200\n", [] { return _forced_bps; }, 115200},
        {"LockedBPS 0\n", [] { return _forced_bps; }, 1},
        {"LockedBPS none\n", [] { return _forced_bps; }, 1},
        {"PageDuration 300\n", [] { return (uint8_t)od_control.od_page_len; }, 44},
        {"PortIRQ 260\n", [] { return od_control.od_com_irq; }, 4},
        {"ReceiveBuffer 4096\nTransmitBuffer 8192\n",
         [] { return od_control.od_com_rx_buf * 100000 + od_control.od_com_tx_buf; }, 409608192},
        {"FIFOTriggerSize 14\n", [] { return od_control.od_com_fifo_trigger; }, 14},
        {"NoFossil\nNoFIFO\nSwappingDisable\nSwappingNoEMS\n",
         [] {
             // All four flags start at 0 from SetUp's memset, so with each one set to 1 by its own
             // line the sum is 4; a keyword that fails to set its flag lowers it.
             return od_control.od_no_fossil + od_control.od_com_no_fifo + od_control.od_swapping_disable +
                 od_control.od_swapping_noems;
         },
         4},
    };
    for (const NumberCase &c : cases) {
        // Without a fresh start, a value left by the case before could pass for the result of this
        // one, above all where a line is expected to change nothing.
        SetUp();
        read(c.text);
        EXPECT_EQ(c.got(), c.want) << c.text;
    }
}

TEST_F(Config, EveryColourKeywordSetsItsOwnField)
{
    // Each keyword gets a colour no other line gives, so a field filled by
    // the wrong keyword shows.
    const struct {
        const char *keyword;
        // Points into the global od_control, so the address stays good while SetUp and read()
        // change what is stored there.
        int8_t *field;
    } cases[] = {
        {"ChatUserColour", &od_control.od_chat_colour2},
        {"ChatSysopColour", &od_control.od_chat_colour1},
        {"FileListTitleColour", &od_control.od_list_title_col},
        {"FileListNameColour", &od_control.od_list_name_col},
        {"FileListSizeColour", &od_control.od_list_size_col},
        {"FileListDescriptionColour", &od_control.od_list_comment_col},
        {"FileListOfflineColour", &od_control.od_list_offline_col},
        {"PagePromptColour", &od_control.od_continue_col},
        {"PopupMenuTitleColour", &od_control.od_menu_title_col},
        {"PopupMenuBorderColour", &od_control.od_menu_border_col},
        {"PopupMenuTextColour", &od_control.od_menu_text_col},
        {"PopupMenuKeyColour", &od_control.od_menu_key_col},
        {"PopupMenuHighlightColour", &od_control.od_menu_highlight_col},
        {"PopupMenuHighKeyColour", &od_control.od_menu_highkey_col},
    };
    // The order matters: the word at index i is colour number i + 1, from blue 1 to white 7, and
    // the check below computes the expected value from it.
    const char *const fg[] = {"blue", "green", "cyan", "red", "magenta", "yellow", "white"};
    std::string text;
    // Seven plain and seven bright colours tell 14 fields apart. PagePromptColour at index 7 gets
    // "bright blue", 1 | 8 = 9, and PopupMenuHighKeyColour at index 13 gets "bright white", 15. A
    // fifteenth row would repeat the colour of index 7 and weaken the test.
    for (size_t i = 0; i < std::size(cases); ++i)
        text += std::string(cases[i].keyword) + " " + (i >= 7 ? "bright " : "") + fg[i % 7] + "\n";
    od_control.od_config_function = record_hook;
    // Started anew after the hook is installed, since SetUp's own config_begin ran while
    // od_config_function was still null. The other tests that use the hook keep the same order.
    config_begin();
    read(text);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(*cases[i].field, (int8_t)((i % 7 + 1) | (i >= 7 ? 8 : 0))) << cases[i].keyword;
    // A misspelt or unhandled colour keyword would be handed to the hook as unknown and show up
    // here.
    EXPECT_TRUE(hook_calls.empty());
}

TEST_F(Config, EveryKeywordIsTheReadersOwn)
{
    // The keywords as a sysop writes them: none of them reaches the door's
    // hook, in any case (a paging-hours line for another day neither).
    const char *const keywords[] = {
        "Node",
        "BBSDir",
        "DoorDir",
        "LogFileName",
        "DisableLogging",
        "SundayPagingHours",
        "MondayPagingHours",
        "TuesdayPagingHours",
        "WednesdayPagingHours",
        "ThursdayPagingHours",
        "FridayPagingHours",
        "SaturdayPagingHours",
        "MaximumDoorTime",
        "SysopName",
        "SystemName",
        "SwappingDisable",
        "SwappingDir",
        "SwappingNoEMS",
        "LockedBPS",
        "SerialPort",
        "CustomFileName",
        "CustomFileLine",
        "InactivityTimeout",
        "PageDuration",
        "ChatUserColour",
        "ChatSysopColour",
        "FileListTitleColour",
        "FileListNameColour",
        "FileListSizeColour",
        "FileListDescriptionColour",
        "FileListOfflineColour",
        "Personality",
        "NoFossil",
        "PortAddress",
        "PortIRQ",
        "ReceiveBuffer",
        "TransmitBuffer",
        "PagePromptColour",
        "LocalMode",
        "PopupMenuTitleColour",
        "PopupMenuBorderColour",
        "PopupMenuTextColour",
        "PopupMenuKeyColour",
        "PopupMenuHighlightColour",
        "PopupMenuHighKeyColour",
        "NoFIFO",
        "FIFOTriggerSize",
    };
    // Ties the list to the reader's table by its size: a keyword added to the table but not here
    // stops the test. It compares the counts alone, not the words.
    ASSERT_EQ(std::size(keywords), (size_t)OD_CFG_TEXT_COUNT);
    std::vector<const char *> all(std::begin(keywords), std::end(keywords));
    all.push_back("ConsoleDir");  // the system's own, after the table
    all.push_back("Charset");
    std::string text;
    // Each keyword goes in twice, as written and in lower case, with no value. What matters is
    // whether the reader recognises the word, not what it stores.
    for (const char *k : all) {
        std::string lower = k;
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        text += std::string(k) + "\n" + lower + "\n";
    }
    od_control.od_config_function = record_hook;
    config_begin();
    read(text);
    EXPECT_TRUE(hook_calls.empty()) << hook_calls.size() << " reached the hook, first "
                                    << (hook_calls.empty() ? "" : hook_calls[0].first);
}

// Brings keywords to one case so that the sets below can compare them. The cast is needed because
// toupper is undefined for a negative char.
std::string upper(std::string s)
{
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

// The comparison runs both ways: each keyword of the reader must be in the sample, and each word
// of the sample must belong either to the reader or to the door's colour hook.
TEST_F(Config, SampleNamesEveryKeywordTheDoorReadsAndNoOther)
{
    // examples/OSTREL.CFG, as the package installs it. A setting of the
    // sample is a line that begins with its keyword, or with ';' right before
    // it to leave it out; the prose between them has "; " or "; -".
    const char *dir = getenv("OSTREL_EXAMPLES");
    // The directory comes from the environment. When it is not set the test fails rather than
    // being skipped, so a wrongly set up run is noticed.
    ASSERT_TRUE(dir && *dir) << "OSTREL_EXAMPLES is not set";
    std::ifstream in(std::string(dir) + "/OSTREL.CFG", std::ios::binary);
    ASSERT_TRUE(in) << dir << "/OSTREL.CFG";
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> named;
    std::istringstream lines(sample);
    std::string line;
    while (std::getline(lines, line)) {
        // For ";Node 3" the word starts at 1 and "Node" is taken. For "; some prose" position 1 is
        // a blank, so the word is empty and the line is passed over. An active line starts at 0.
        size_t at = !line.empty() && line[0] == ';' ? 1 : 0;
        size_t end = at;
        while (end < line.size() && isalnum((unsigned char)line[end]))
            ++end;
        // The first character must be a letter, so prose that opens with a digit right after the
        // semicolon is not counted as a setting.
        if (end > at && isalpha((unsigned char)line[at]))
            named.insert(upper(line.substr(at, end - at)));
    }

    // Every keyword of the reader's table and of the system's own.
    std::set<std::string> readers;
    for (const char *k : _config_text)
        readers.insert(upper(k));
    for (const char *k : _config_own)
        readers.insert(upper(k));
    for (const std::string &k : readers)
        EXPECT_TRUE(named.count(k)) << k << " is missing from the sample";

    // Every other one is the door's own: its hook takes it as one of its four
    // colours, and each of the four is there.
    int8_t *const door[] = {&name_search_color, &state_search_color, &phone_search_color, &result_color};
    // The hook writes to the door's global colours, so their values are kept here and put back
    // after the loop for the tests that follow.
    int8_t kept[4];
    for (int i = 0; i < 4; ++i)
        kept[i] = *door[i];
    // Bit i stands for door[i]; 0xF at the end means that each of the four colours was set by some
    // keyword of the sample.
    unsigned seen = 0;
    for (const std::string &k : named) {
        if (readers.count(k))
            continue;
        // All four are cleared before each call, so a 0x0F found afterwards can come only from
        // this keyword and not from the one before.
        for (int8_t *c : door)
            *c = 0;
        // The hook takes writable char pointers, hence strings of its own. The value is bright
        // white, 8 + 7 = 0x0F, which is what the loop below looks for.
        std::string keyword = k, value = "bright white";
        CustomConfigFunction(keyword.data(), value.data());
        int set = -1;
        for (int i = 0; i < 4; ++i)
            if (*door[i] == 0x0F)
                set = i;
        EXPECT_GE(set, 0) << k << " in the sample is no keyword the door reads";
        if (set >= 0)
            seen |= 1u << set;
    }
    for (int i = 0; i < 4; ++i)
        *door[i] = kept[i];
    EXPECT_EQ(seen, 0xFu) << "a colour of the door's own is missing from the sample";

    // As it stands, the sample runs a local session and sets nothing else.
    od_control.od_config_function = record_hook;
    config_begin();
    read(sample);
    EXPECT_EQ(od_control.od_force_local, 1);
    // The door's colour keywords go to the hook when their lines are active, so in the sample they
    // have to be left out with a semicolon for this to hold.
    EXPECT_TRUE(hook_calls.empty()) << hook_calls.size() << " reached the hook, first "
                                    << (hook_calls.empty() ? "" : hook_calls[0].first);
    EXPECT_EQ(_node_number, -1);
    EXPECT_STREQ(od_control.info_path, "");
    EXPECT_EQ(od_control.od_maxtime, 0);
}

// One text and the character field it should fill. The text is a std::string because many cases
// build a value of an exact length.
struct TextCase {
    std::string text;
    // Taken when the table is built and read after the text has been, so it must point to storage
    // that stays in place through SetUp.
    const char *field;
    std::string want;
};

// Two rules for values that are too long. Names, the swapping path and the personality are cut to
// fit, so fifty characters of sysop name become 39. BBSDir, LogFileName and ConsoleDir are refused
// whole, and an earlier good line keeps its value.
TEST_F(Config, TextValuesAndTheirLimits)
{
    const std::string fifty(50, 'x');
    // The slash counts towards the length: 1 + 58 gives the longest BBSDir that is taken, 59, and
    // dir60 is one character past it.
    const std::string dir59 = "/" + std::string(58, 'd');
    const std::string dir60 = "/" + std::string(59, 'd');
    const std::string log79(79, 'l');
    const std::string log80(80, 'l');
    // The ConsoleDir limit follows from the socket's name: "/node65535.sock" has 15 characters, so
    // 92 + 15 = 107 just fits and 93 does not.
    const TextCase cases[] = {
        {"SystemName My BBS\t\t \n", od_control.system_name, "My BBS"},
        {"SysopName " + fifty + "\n", od_control.sysop_name, fifty.substr(0, 39)},
        {"SysopName Jo Bloggs\n", forced_sysop_name, "Jo Bloggs"},
        {"BBSDir " + dir59 + "\n", od_control.info_path, dir59},
        // A cut path would name another directory: a value too long is ignored.
        {"BBSDir /bbs\nBBSDir " + dir60 + "\n", od_control.info_path, "/bbs"},
        {"LogFileName " + log79 + "\n", od_control.od_logfile_name, log79},
        {"LogFileName " + log80 + "\n", od_control.od_logfile_name, ""},
        {"SwappingDir " + std::string(90, 's') + "\n", od_control.od_swapping_path, std::string(79, 's')},
        {"Personality " + std::string(40, 'p') + "\n", _desired_personality, std::string(32, 'p')},
        {"consoledir /run/ostrel consoles\n", console_dir_option, "/run/ostrel consoles"},
        // The socket's path must fit in 107 bytes with "/node65535.sock".
        {"ConsoleDir /run/a\nConsoleDir " + std::string(92, 'c') + "\n", console_dir_option,
         std::string(92, 'c')},
        {"ConsoleDir /run/a\nConsoleDir " + std::string(93, 'c') + "\n", console_dir_option, "/run/a"},
        {"ConsoleDir /run/a\nConsoleDir " + std::string(300, 'c') + "\n", console_dir_option, "/run/a"},
        {"ConsoleDir /run/a\nConsoleDir\n", console_dir_option, "/run/a"},
    };
    for (const TextCase &c : cases) {
        SetUp();
        // Set between SetUp and read() so that the two name fields hold something, as after a drop
        // file. The configured name has to replace it completely.
        strcpy(od_control.sysop_name, "From Drop File");
        strcpy(od_control.system_name, "From Drop File");
        read(c.text);
        EXPECT_EQ(std::string(c.field), c.want) << c.text;
    }
}

TEST_F(Config, CharsetSetsTheDoorsDefaultAndLeavesItForAValueItDoesNotKnow)
{
    // Keywords and values are taken in any case, and a comment after the value is ignored. "auto"
    // is a real value that undoes an earlier utf8, while the unknown "latin1" leaves the utf8 in
    // force.
    const struct {
        const char *text;
        int want;
    } cases[] = {
        {"", LINE_CHARSET_AUTO},
        {"Charset utf8\n", LINE_CHARSET_UTF8},
        {"charset UTF-8\n", LINE_CHARSET_UTF8},
        {"CHARSET Cp437 ; PuTTY callers\n", LINE_CHARSET_CP437},
        {"Charset utf8\nCharset auto\n", LINE_CHARSET_AUTO},
        {"Charset utf8\nCharset latin1\n", LINE_CHARSET_UTF8},
        {"Charset\n", LINE_CHARSET_AUTO},
    };
    for (const auto &c : cases) {
        SetUp();
        read(c.text);
        EXPECT_EQ(line_config_charset, c.want) << c.text;
    }
    SetUp();
    EXPECT_EQ(line_config_charset, LINE_CHARSET_AUTO) << "each reading starts from the default";
}

TEST_F(Config, UnknownKeywordsGoToTheHook)
{
    od_control.od_config_function = record_hook;
    config_begin();
    // Five lines but three calls: Node and MondayPagingHours belong to the reader, the latter even
    // though the clock says Sunday. The blanks before the first keyword and after its value must
    // not reach the hook.
    read("  BBSListColor   bright white on blue \t\n"
         "Unknown\n"
         "Node 4\n"
         "ThisKeywordIsFortyCharactersLongXXXXXXXX value\n"
         "MondayPagingHours 08:00 17:00\n");
    ASSERT_EQ(hook_calls.size(), 3u);
    EXPECT_EQ(hook_calls[0],
              std::make_pair(std::string("BBSLISTCOLOR"), std::string("bright white on blue")));
    EXPECT_EQ(hook_calls[1], std::make_pair(std::string("UNKNOWN"), std::string("")));
    // The 40-character keyword arrives cut to its first 32, yet the value still begins after the
    // whole word, so the eight dropped characters do not leak into it.
    EXPECT_EQ(hook_calls[2],
              std::make_pair(std::string("THISKEYWORDISFORTYCHARACTERSLONG"), std::string("value")));
    EXPECT_EQ(_node_number, 4);
}

TEST_F(Config, ReplacedWordKeepsItsIndex)
{
    // Empties the table SetUp filled, so that "Knoten" is in place before config_fill_tables runs,
    // which must fill the empty entries and keep this one. It is then put in upper case like the
    // rest, which is why "knoten" matches.
    memset(od_control.od_cfg_text, 0, sizeof od_control.od_cfg_text);
    strcpy(od_control.od_cfg_text[CFG_NODE], "Knoten");
    config_fill_tables();
    config_upper_tables();
    od_control.od_config_function = record_hook;
    config_begin();
    read("knoten 4\nNode 5\n");
    EXPECT_EQ(_node_number, 4);
    // The standard word no longer has a meaning once it is replaced, so "Node 5" goes to the hook
    // as unknown and the node number stays 4.
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0].first, "NODE");
}

TEST_F(Config, LongLinesNulBytesAndCtrlZ)
{
    // A line is read to its first 256 characters; the rest is dropped, never
    // read as a line of its own, however long the line is.
    for (size_t fill : {(size_t)245, (size_t)600}) {
        SetUp();
        // "SystemName " is 11 characters, so a fill of 245 makes exactly 256 and "Node 7" starts
        // at the first dropped character. The fill of 600 checks a line that is more than twice
        // the limit. PageDuration shows that reading resumes at the next real line.
        read("SystemName " + std::string(fill, 'A') + "Node 7\nPageDuration 9\n");
        EXPECT_EQ(std::string(od_control.system_name), std::string(39, 'A')) << fill;
        EXPECT_NE(_node_number, 7) << fill;
        EXPECT_EQ(od_control.od_page_len, 9) << fill;
    }
    SetUp();
    // The comment is 300 characters before LocalMode, so that word lies past the limit. If the
    // rest were read as a new line, it would switch local mode on.
    read("; " + std::string(298, '-') + " LocalMode\nNode 3\n");
    EXPECT_EQ(_node_number, 3);
    EXPECT_FALSE(od_control.od_force_local);

    SetUp();
    // The length is given because construction from a plain literal would stop at the NUL: 7
    // characters up to and including it, then two lines of 18, make 43. The NUL must not spoil the
    // node number or keep the next line from being read.
    read(std::string("Node 5\0MaximumDoorTime 8\nMaximumDoorTime 9\n", 43));
    EXPECT_EQ(_node_number, 5);
    EXPECT_EQ(od_control.od_maxtime, 9);

    SetUp();
    // Ctrl-Z, the old DOS end-of-file mark, ends the reading here, so the line after it leaves the
    // time at 0.
    read("Node 5\n\x1aMaximumDoorTime 9\n");
    EXPECT_EQ(_node_number, 5);
    EXPECT_EQ(od_control.od_maxtime, 0);

    SetUp();
    // Steps of 7 reach each of the 256 byte values once in a round, as 7 and 256 have no common
    // factor; the round number shifts the starting value.
    std::string binary;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            binary += (char)(b * 7 + round);
    read(binary);  // anything at all, as long as it is read and nothing breaks
}

TEST(ConfigReaders, Numbers)
{
    // Characters before the first digit are skipped and reading stops at the next non-digit: "-5"
    // gives 5 and "1,200" gives 1. Values wrap instead of saturating: 115200 - 65536 = 49664 in 16
    // bits, and 4294967296 is 0 in 32. The literal before "42" is split so that the digits do not
    // become part of the hex escape.
    const struct {
        const char *text;
        uint16_t unsigned_value;
        uint32_t ulong_value;
    } cases[] = {
        {"COM2", 2, 2},
        {"-5", 5, 5},
        {"10 minutes", 10, 10},
        {"1,200", 1, 1},
        {"", 0, 0},
        {"none", 0, 0},
        {"\xB0\xFF"
         "42",
         42, 42},
        {"115200", 49664, 115200},
        {"4294967296", 0, 0},
        {"123456789012345678901234567890", 2770, 1312754386u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_config_unsigned(c.text), c.unsigned_value) << c.text;
        EXPECT_EQ(get_config_ulong(c.text), c.ulong_value) << c.text;
    }
    EXPECT_EQ(get_config_unsigned(nullptr), 0);
}

// A hex value has to begin with a decimal digit: "F8" loses its F and reads as 8, while "0F8"
// gives 0xF8. The low 16 bits are kept, so "12345" becomes 0x2345.
TEST(ConfigReaders, HexAndYesNo)
{
    const struct {
        const char *text;
        uint16_t value;
    } hex[] = {
        {"3F8", 0x3F8}, {"0x3F8", 0x3F8}, {"0X2e8", 0x2E8}, {"0F8", 0xF8},
        {"F8", 0x08},   {"0x", 0},        {"", 0},          {"12345", 0x2345},
    };
    for (const auto &c : hex)
        EXPECT_EQ(get_config_hex(c.text), c.value) << c.text;

    // The first character after any blanks decides: 1, Y, T or G in either case means yes. That is
    // why "Good" counts as true and "on" below does not.
    for (const char *yes : {"1", "Yes", "yes", "True", "t", "Good", "  \tg"})
        EXPECT_EQ(is_true(yes), 1) << yes;
    for (const char *no : {"", "0", "No", "false", "on", "x"})
        EXPECT_EQ(is_true(no), 0) << no;
}

TEST(ConfigReaders, Times)
{
    // A colon, dot or comma separates up to three decimal numbers, and those not given read as 0.
    // A blank after a number ends the time and stays in the rest, so a second call can take "
    // 17:30". After a third number its separator is consumed as well, leaving "4". A number too
    // large stops at INT32_MAX instead of wrapping.
    const struct {
        const char *text;
        int count;
        int32_t v0, v1, v2;
        const char *rest;
    } cases[] = {
        {"8", 1, 8, 0, 0, ""},        {"8:00", 2, 8, 0, 0, ""},       {"08.30", 2, 8, 30, 0, ""},
        {"8,30", 2, 8, 30, 0, ""},    {"08:30:15", 3, 8, 30, 15, ""}, {"  08:00 17:30", 2, 8, 0, 0, " 17:30"},
        {"1:2:3:4", 3, 1, 2, 3, "4"}, {"abc", 0, 0, 0, 0, "abc"},     {"99999999999", 1, INT32_MAX, 0, 0, ""},
    };
    for (const auto &c : cases) {
        // get_next_time moves the pointer along the text, so it needs a writable copy, and the
        // copy must live until the rest has been compared.
        std::string buf = c.text;
        char *p = buf.data();
        get_next_time(&p);
        EXPECT_EQ(_gt_num_vals, c.count) << c.text;
        EXPECT_EQ(_gt_val[0], c.v0) << c.text;
        EXPECT_EQ(_gt_val[1], c.v1) << c.text;
        EXPECT_EQ(_gt_val[2], c.v2) << c.text;
        EXPECT_STREQ(p, c.rest) << c.text;
    }
}

TEST_F(Config, PagingHoursCountOnlyForToday)
{
    // Times become minutes of the day, with seconds dropped: 08:00 is 480 and 17:30 is 17 * 60 +
    // 30 = 1050. With one time given, the end is 0. A line for another day leaves both at the 1440
    // that read() put there.
    const struct {
        time_t wall;
        const char *line;
        int16_t start, end;
    } cases[] = {
        {SUNDAY_NOON, "SundayPagingHours 08:00 17:30\n", 480, 1050},
        {SUNDAY_NOON, "SundayPagingHours 08:00:59 17:30:59\n", 480, 1050},
        {SUNDAY_NOON, "SundayPagingHours 9\n", 540, 0},
        {SUNDAY_NOON + 86400, "SundayPagingHours 08:00 17:00\n", 1440, 1440},
        {SUNDAY_NOON + 86400, "MondayPagingHours 10:15 12:00\n", 615, 720},
        {SUNDAY_NOON + 6 * 86400, "SaturdayPagingHours 0:0 23:59\n", 0, 1439},
    };
    for (const auto &c : cases) {
        SetUp();
        // After SetUp, which has just set the clock back to Sunday, and before the reading that
        // asks for the weekday.
        fake_wall_value = c.wall;
        od_control.od_config_function = record_hook;
        config_begin();
        read(c.line);
        EXPECT_EQ(od_control.od_pagestartmin, c.start) << c.line;
        EXPECT_EQ(od_control.od_pageendmin, c.end) << c.line;
        EXPECT_TRUE(hook_calls.empty()) << c.line;
    }
}

// A fresh temporary directory that is the current directory while it lives.
class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/ostrel-config-XXXXXX";
        char real[PATH_MAX];
        // mkdtemp fills in the template in place. Resolving links matters because the tests
        // compare this path with what getcwd returns, which would differ if /tmp were a link.
        path = realpath(mkdtemp(tmpl), real);
        char cwd[PATH_MAX];
        old = getcwd(cwd, sizeof cwd);
        if (chdir(path.c_str()) != 0)
            ADD_FAILURE() << "chdir " << path;
    }
    // Leaves the directory before deleting it, so that the process does not end up in a current
    // directory that no longer exists.
    ~TempDir()
    {
        if (chdir(old.c_str()) != 0)
            ADD_FAILURE() << "chdir back";
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    void write(const std::string &name, const std::string &text) const
    {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the reader opens it. Binary mode keeps line ends as given, and an existing file is
        // replaced.
        std::ofstream(path + "/" + name, std::ios::binary) << text;
    }
    std::string path, old;
};

// Gives an empty string when the directory cannot be determined, which then fails the comparison
// instead of crashing.
std::string current_dir()
{
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

TEST_F(Config, DoorDirChangesAfterStartAndRecordsTheReturn)
{
    TempDir tmp;
    ASSERT_EQ(mkdir((tmp.path + "/doors").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp.path + "/doors/ostrel").c_str(), 0755), 0);
    // A DOS form of the new directory, with drive letter and backslashes. The reader has to drop
    // the drive and turn the separators round to reach the real one.
    std::string dos = "C:" + tmp.path + "/doors/ostrel/";
    for (char &c : dos)
        if (c == '/')
            c = '\\';

    read("DoorDir " + dos + "\n");
    EXPECT_EQ(current_dir(), tmp.path + "/doors/ostrel");
    ASSERT_NE(_final_dir, nullptr);
    EXPECT_EQ(std::string(_final_dir), tmp.path);

    // The root keeps its separator.
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    // Also clears the recorded return directory, so the nullptr checks further down say something
    // about their own line. The chdir before it is needed because the last case moved the whole
    // process.
    SetUp();
    read("DoorDir C:\\\n");
    EXPECT_EQ(current_dir(), "/");

    // Too long for its field: ignored, nothing recorded.
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    SetUp();
    // A slash and 79 letters make 80 characters, one more than the field takes.
    read("DoorDir /" + std::string(79, 'd') + "\n");
    EXPECT_EQ(current_dir(), tmp.path);
    EXPECT_EQ(_final_dir, nullptr);

    // A directory that is not there: the door stays where it is.
    SetUp();
    read("DoorDir " + tmp.path + "/missing\n");
    EXPECT_EQ(current_dir(), tmp.path);

    // The final separator is dropped before the length is judged: 79
    // characters and a separator fit the field, 80 and a separator do not.
    const std::string dir79 = tmp.path + "/" + std::string(78 - tmp.path.size(), 'e');
    ASSERT_EQ(dir79.size(), 79u);
    ASSERT_EQ(mkdir(dir79.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir79 + "f").c_str(), 0755), 0);
    SetUp();
    read("DoorDir " + dir79 + "f/\n");
    EXPECT_EQ(current_dir(), tmp.path);
    EXPECT_EQ(_final_dir, nullptr);
    SetUp();
    read("DoorDir " + dir79 + "\\\n");
    EXPECT_EQ(current_dir(), dir79);

    // A second line: the later directory wins, and the directory to return
    // to is the one the door started in, held in the one buffer.
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    SetUp();
    read("DoorDir " + tmp.path + "/doors\nDoorDir " + tmp.path + "/doors/ostrel\n");
    EXPECT_EQ(current_dir(), tmp.path + "/doors/ostrel");
    ASSERT_NE(_final_dir, nullptr);
    EXPECT_EQ(std::string(_final_dir), tmp.path);
}

TEST_F(Config, FileFoundInAnyCaseWithFallbackToTheBareName)
{
    TempDir tmp;
    // The name on disk is in lower case while the lookups ask in upper and mixed case. The CR
    // before each line feed must not become part of "Jo".
    tmp.write("ostrel.cfg", "Node 6\r\nSysopName Jo\r\n");
    EXPECT_EQ(config_read_file("OSTREL.CFG"), 1);
    EXPECT_EQ(_node_number, 6);
    EXPECT_EQ(std::string(forced_sysop_name), "Jo");

    SetUp();
    // Neither this directory nor the next one exists, so the file can be found only by its bare
    // name in the current directory.
    EXPECT_EQ(config_read_file("C:\\DOORS\\OSTREL.CFG"), 1);
    EXPECT_EQ(_node_number, 6);

    SetUp();
    EXPECT_EQ(config_read_file("/nowhere/at/all/Ostrel.Cfg"), 1);
    EXPECT_EQ(_node_number, 6);
}

TEST_F(Config, NoFileSetsErrorAndLeavesTheTables)
{
    TempDir tmp;
    // A directory that bears the right name must not be taken for the configuration file.
    ASSERT_EQ(mkdir((tmp.path + "/DOOR.CFG").c_str(), 0755), 0);
    memset(od_control.od_cfg_text, 0, sizeof od_control.od_cfg_text);
    // The table is filled but deliberately not put in upper case, so the "Node" found at the end
    // proves that a failed lookup did not touch it. After a successful start the entry reads
    // "NODE" instead.
    config_fill_tables();
    od_control.od_config_function = record_hook;
    config_begin();

    for (const char *name : {"DOOR.CFG", "MISSING.CFG", "C:\\DOORS\\MISSING.CFG"}) {
        // Cleared for each name, so that the 4 comes from this lookup and not from the one before.
        od_control.od_error = 0;
        EXPECT_EQ(config_read_file(name), 0) << name;
        EXPECT_EQ(od_control.od_error, 4) << name;
    }
    EXPECT_STREQ(od_control.od_cfg_text[CFG_NODE], "Node");
    EXPECT_TRUE(hook_calls.empty());
}

// The whole hand-off, in a child process: session start runs the reader,
// which has session start finish and then applies what must override it.
std::vector<std::string> problems;

// Joins line number and message into one string, so a single comparison checks both. The first
// argument is not recorded.
void record_problem(const char *, int line, const char *text)
{
    problems.push_back(std::to_string(line) + ": " + text);
}

// What the sysop is told of each line: nothing for a line the reader takes
// as written, else the fault and what the door does instead; an unknown
// keyword with the known one nearest to it, the door's own among them.
TEST_F(Config, LinesThatCannotBeTakenAsWrittenAreToldWithTheFix)
{
    // The list ends with a null pointer. It lives on this function's stack, which is why
    // config_door_keywords is set back to null before the test returns.
    const char *const door_words[] = {"SearchByNameColor", nullptr};
    config_door_keywords = door_words;
    config_problem_hook = record_problem;
    struct {
        const char *line;
        const char *said;  // "" nothing
    } cases[] = {
        {"DoorDir /no/such/door", ""},
        {"doordir /no/such/door ; any case", ""},
        {"   ; a comment", ""},
        {"Node auto", ""},
        {"SearchByNameColor bright red on blue", ""},
        {"DorDir /srv/door", "1: unknown keyword DorDir (did you mean DoorDir?); the line is passed over"},
        {"dordir /srv/door", "1: unknown keyword dordir (did you mean DoorDir?); the line is passed over"},
        {"ConsolDir /run/x",
         "1: unknown keyword ConsolDir (did you mean ConsoleDir?); the line is passed over"},
        {"SearchByNameColour red",
         "1: unknown keyword SearchByNameColour (did you mean SearchByNameColor?); the line is passed over"},
        {"Frobnicate 3", "1: unknown keyword Frobnicate; the line is passed over"},
        {"MaximumDoorTime thirty", "1: MaximumDoorTime \"thirty\" holds no number; the time is not capped"},
        {"MaximumDoorTime 2000", "1: MaximumDoorTime \"2000\" is over 1440 minutes; the time is not capped"},
        {"InactivityTimeout 40000",
         "1: InactivityTimeout \"40000\" is not 1 to 32767 seconds; the limit stays 200 seconds"},
        {"PageDuration 300", "1: PageDuration \"300\" is over 255; it reads as 44"},
        {"Node x", "1: Node \"x\" holds no number; it reads as 0"},
        {"LockedBPS none", "1: LockedBPS \"none\" holds no speed; no speed is forced"},
        {"LocalMode no",
         "1: LocalMode takes no value: \"no\" is passed over and the line sets LocalMode all the same"},
        {"ChatUserColour brigt white",
         "1: ChatUserColour \"brigt white\": \"brigt\" is no colour word (did you mean BRIGHT?); it is "
         "passed over"},
        {"MondayPagingHours 8", "1: MondayPagingHours \"8\" needs two times, as 08:00 17:30"},
        {"BBSDir /a/path/that/is/far/longer/than/the/fifty/nine/characters/it/holds",
         "1: BBSDir is over 59 characters; the line is passed over"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        problems.clear();
        // Each reading counts its lines from 1, hence the "1: " in all the expected messages.
        // Session values carry over between the cases; it is the messages that are compared.
        read(std::string(c.line) + "\r\n");
        if (c.said[0]) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems[0], c.said);
        } else {
            // The message after the check is evaluated only on failure, when the list has an
            // entry, so the index is valid.
            EXPECT_TRUE(problems.empty()) << problems[0];
        }
    }
    // Lines are told by their number in the file.
    problems.clear();
    // The empty line counts too: the bad keyword is on the third line.
    read("Node 1\r\n\r\nDorDir x\r\n");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].substr(0, 3), "3: ");
    config_problem_hook = nullptr;
    config_door_keywords = nullptr;
}

TEST(ConfigStart, DeferredValuesOverrideSessionStart)
{
    // Runs in a child process, as the reader works once in a process and od_init changes state
    // that other tests share. The inner braces end TempDir's life before _exit, which runs no
    // destructors, so the directory is removed. The single hook call expected is BBSListColor,
    // counted from an empty hook_calls; the second reading must not add another.
    EXPECT_EXIT(
        {
            int bad = 0;
            {
                TempDir tmp;
                tmp.write("Ostrel.Cfg",
                          "LocalMode\n"
                          "InactivityTimeout 300\n"
                          "SysopName Jo Bloggs\n"
                          "SystemName The Board\n"
                          "ChatUserColour black\n"
                          "PageDuration 30\n"
                          "BBSListColor red\n");
                memset(&od_control, 0, sizeof od_control);
                od_control.od_config_file = option_config;
                od_control.od_config_filename = "OSTREL.CFG";
                od_control.od_config_function = record_hook;
                od_init();
                bad |= od_control.od_inactivity != 300;
                bad |= strcmp(od_control.sysop_name, "Jo Bloggs") != 0;
                bad |= strcmp(od_control.system_name, "The Board") != 0;
                bad |= strcmp(od_control.user_name, "Jo Bloggs") != 0;
                bad |= od_control.od_chat_colour2 != 0x0F;  // 0 counts as absent
                bad |= od_control.od_page_len != 30;
                bad |= od_control.od_info_type != OD_INFO_LOCAL;
                bad |= strcmp(od_control.od_cfg_text[CFG_NODE], "NODE") != 0;
                bad |= hook_calls.size() != 1;
                bad |= _is_callback != 0 || _called_from_config != 0;
                // The reader runs once in a process: a second call reads nothing.
                tmp.write("Ostrel.Cfg", "SysopName Someone Else\nBBSListColor blue\n");
                option_config();
                od_init();
                bad |= strcmp(od_control.sysop_name, "Jo Bloggs") != 0;
                bad |= hook_calls.size() != 1;
            }
            _exit(bad ? 1 : 42);  // 0 would be a critical error of session start
        },
        ::testing::ExitedWithCode(42), "");
}

TEST(ConfigStart, NoFileStillStartsTheSession)
{
    // With no file name given the reader falls back to "door.cfg", which the fresh directory does
    // not hold. The error is recorded as 4, yet od_init returns with a local session, taken from
    // od_force_local, and its own inactivity limit of 200.
    EXPECT_EXIT(
        {
            int bad = 0;
            {
                TempDir tmp;
                memset(&od_control, 0, sizeof od_control);
                od_control.od_config_file = option_config;
                od_control.od_force_local = 1;
                od_init();
                bad |= od_control.od_error != 4;
                bad |= strcmp(od_control.od_config_filename, "door.cfg") != 0;
                bad |= od_control.od_inactivity != 200;
                bad |= od_control.od_info_type != OD_INFO_LOCAL;
            }
            _exit(bad ? 1 : 42);  // 0 would be a critical error of session start
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
