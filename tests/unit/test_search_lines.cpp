// The board list reader (DOS text, 83 characters a read) and the three line
// tests of the searches at their column and length limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "door/ostrel.h"

namespace
{

// A list file holding bytes, read back line by line: with list_read_line, or
// (where_they_lie) with list_next_line as a scan reads, each line put into a
// buffer as read.
std::vector<std::string> read_all(const std::string &bytes, bool where_they_lie = false)
{
    // A writable array, because mkstemp puts the real name over the X's.
    char name[] = "/tmp/test_search_lines_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    // The write left the file offset at the end, so without this the reader would find nothing.
    lseek(fd, 0, SEEK_SET);
    // Removing the name while fd is open keeps the bytes readable and leaves nothing in /tmp, even
    // if a check below fails.
    unlink(name);
    static list_file lf;
    list_attach(&lf, fd);
    std::vector<std::string> lines;
    char line[LIST_LINE_SIZE], scratch[LIST_LINE_SIZE];
    const char *text;
    int n;
    // n is the line's length with its line feed, so an empty DOS line gives 1 and only a negative
    // value ends the loop.
    while ((n = where_they_lie ? list_next_line(&lf, &text, scratch) : list_read_line(&lf, line)) >= 0) {
        // list_next_line only points text at the line, so it is copied into line here and the
        // checks below serve both ways of reading.
        if (where_they_lie)
            list_line_copy(&lf, text, n, line);
        EXPECT_EQ(line[n], '\0');
        // The length is passed because a line may hold NUL bytes: "a\0b\n" must come back as 4
        // characters, not 1.
        lines.emplace_back(line, (size_t)n);
    }
    // Asked through list_read_line after either way of reading, so both must leave the reader at
    // its end.
    EXPECT_EQ(list_read_line(&lf, line), -1);  // stays at the end
    list_close(&lf);
    return lines;
}

// What DOS text-mode fgets with an 84-byte buffer gives, one byte at a time.
std::vector<std::string> read_model(const std::string &bytes)
{
    std::vector<std::string> lines;
    std::string cur;
    for (unsigned char c : bytes) {
        // Leaves the loop but not the function: the "tw" of "one\ntw\x1ao" is still in cur and is
        // added below as the last line.
        if (c == 0x1A)
            break;
        // Skipped before the count, so 50 characters, a CR and 33 more make one piece of 83.
        if (c == '\r')
            continue;
        cur += (char)c;
        // 83 is the 84-byte buffer less its terminator. 82 characters and a line feed meet both
        // conditions at once and make one line; after 83 characters the line feed is left to be a
        // line of its own.
        if (c == '\n' || cur.size() == 83) {
            lines.push_back(cur);
            cur.clear();
        }
    }
    // Without the test, bytes that end in a line feed would give an extra empty line.
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

using lines = std::vector<std::string>;

TEST(ListRead, TextModeCases)
{
    struct {
        const char *what;
        std::string bytes;
        lines want;
    } cases[] = {
        {"empty file", "", {}},
        {"CR dropped wherever it stands", "ab\rc\r\n\r\rd\n", {"abc\n", "d\n"}},
        {"no final line feed", "one\ntwo", {"one\n", "two"}},
        {"Ctrl-Z ends the file", "one\ntw\x1ao\nthree\n", {"one\n", "tw"}},
        {"Ctrl-Z at a line start",
         "one\n\x1a"
         "two\n",
         {"one\n"}},
        {"NUL bytes are kept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        {"100 characters: 83 then 17",
         std::string(100, 'x') + "\n",
         {std::string(83, 'x'), std::string(17, 'x') + "\n"}},
        {"83 characters: the line feed alone after",
         std::string(83, 'y') + "\n",
         {std::string(83, 'y'), "\n"}},
        {"82 characters: one line", std::string(82, 'z') + "\r\n", {std::string(82, 'z') + "\n"}},
        {"a CR does not count toward 83",
         std::string(50, 'x') + "\r" + std::string(33, 'x') + "\n",
         {std::string(83, 'x'), "\n"}},
        {"82 characters and CR LF", std::string(82, 'w') + "\r\n", {std::string(82, 'w') + "\n"}},
        {"CR LF after 83 characters", std::string(83, 'v') + "\r\nv\n", {std::string(83, 'v'), "\n", "v\n"}},
        {"CR CR LF", "ab\r\r\ncd\n", {"ab\n", "cd\n"}},
        {"LF CR", "ab\n\rcd\n", {"ab\n", "cd\n"}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(read_all(c.bytes), c.want) << c.what;
        EXPECT_EQ(read_all(c.bytes, true), c.want) << c.what << ", where they lie";
    }
}

// Long runs of random text cross the reader's buffer at every kind of byte.
TEST(ListRead, MatchesByteModelAcrossBuffers)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // The NUL in the middle is one of the 17 characters drawn from; only the terminator is left
    // out, by the "- 1" below. Five of the 17 are line feeds, which keeps most lines short.
    const char alphabet[] = "abcKAN \r\n\r\n\0-=\n\n\n";
    std::string bytes;
    while (bytes.size() < 3 * LIST_BUF_SIZE + 1234) {
        int run = (int)(rng() % 120);
        for (int i = 0; i < run; ++i)
            bytes += alphabet[rng() % (sizeof alphabet - 1)];
        bytes += (rng() % 3) ? "\r\n" : "\n";
    }
    std::vector<std::string> model = read_model(bytes);
    EXPECT_EQ(read_all(bytes), model);
    EXPECT_EQ(read_all(bytes, true), model);
    // The Ctrl-Z stands beyond three buffers' worth of bytes, so the end must also be seen after
    // refills. The model is made again because its last lines change.
    bytes[bytes.size() - 100] = 0x1A;
    model = read_model(bytes);
    EXPECT_EQ(read_all(bytes), model);
    EXPECT_EQ(read_all(bytes, true), model);
}

enum kind { NAME, PHONE, STATE };

// The caller's text goes through the same folding as search_scan gives it.
int hit(kind k, const std::string &line, const char *typed)
{
    // Nothing here checks the length, so a typed text in the table may have at most
    // LIST_SEARCH_MAX characters.
    char text[LIST_SEARCH_MAX + 1];
    int tlen = (int)strlen(typed);
    list_lower(text, typed, (size_t)tlen);
    // Counts the line feed, and is passed on so that a NUL inside the line does not end it.
    int len = (int)line.size();
    switch (k) {
    case NAME:
        return list_name_hit(line.data(), len, text, tlen);
    case PHONE:
        return list_phone_hit(line.data(), len, text, tlen);
    case STATE:
        return list_state_hit(line.data(), len, text, tlen);
    }
    // Equal to no expected value, so a kind without a case would fail its row.
    return -1;
}

// col is 1-based: the text starts in that column of a line padded with dots.
std::string at(int col, const std::string &text, int len_with_lf)
{
    // len_with_lf counts the line feed: 40 gives 39 dots and the line feed.
    std::string s(len_with_lf - 1, '.');
    // Text that runs past the dots lengthens the line: at(40, "91", 41) has one dot left to
    // replace and comes out 42 long, not 41.
    s.replace(col - 1, text.size(), text);
    return s + "\n";
}

TEST(ListTests, ColumnAndLengthLimits)
{
    // The rows stand in pairs on either side of a limit: a name may start in columns 1 to 39, a
    // phone in 40 to 58. Where a row adds .replace(44, 4, ...), the text stands a second time, in
    // column 45; the phone row with "913-" first in column 10 wants 0, so that later one must not
    // count.
    struct {
        const char *what;
        kind k;
        std::string line;
        const char *typed;
        int want;
    } cases[] = {
        {"name starts in column 1", NAME, at(1, "house", 60), "house", 1},
        {"name starts in column 39", NAME, at(39, "house", 60), "HOUSE", 1},
        {"name starts in column 40", NAME, at(40, "house", 60), "house", 0},
        {"board line of 40 with its line feed", NAME, at(1, "house", 40), "house", 0},
        {"board line of 41 with its line feed", NAME, at(1, "house", 41), "house", 1},
        {"piece of 83 without a line feed", NAME, std::string("House") + std::string(78, '.'), "house", 1},
        {"name text also in the phone field", NAME, at(1, "913-", 60).replace(44, 4, "913-"), "913-", 1},
        {"separator line long enough", NAME, std::string(61, '=') + "\n", "==", 1},
        {"phone starts in column 39", PHONE, at(39, "913-", 70), "913-", 0},
        {"phone starts in column 40", PHONE, at(40, "913-", 70), "913-", 1},
        {"phone starts in column 58", PHONE, at(58, "913-", 70), "913-", 1},
        {"phone starts in column 59", PHONE, at(59, "913-", 70), "913-", 0},
        {"phone text first in the name field", PHONE, at(10, "913-", 70).replace(44, 4, "913-"), "913-", 0},
        {"phone has no length test", PHONE, at(40, "5", 41), "5", 1},
        {"phone text past the line's end", PHONE, at(40, "91", 41), "913", 0},
        {"state KAN", STATE, "Kansas\n", "KAN", 1},
        {"state Kan", STATE, "Kansas\n", "Kan", 1},
        {"state kan", STATE, "Kansas\n", "kan", 1},
        {"state not at column 1", STATE, " Kansas\n", "kan", 0},
        {"state header of 38 characters", STATE, "Kansas" + std::string(32, 'x') + "\n", "kan", 1},
        {"state header of 39 characters", STATE, "Kansas" + std::string(33, 'x') + "\n", "kan", 0},
        {"state board line", STATE, at(1, "Kansas City Online", 60), "kan", 0},
        {"state text longer than the line", STATE, "Kan\n", "kansas", 0},
        {"only A to Z fold: @ is not `", NAME, at(5, "a@b", 50), "a`b", 0},
        {"only A to Z fold: [ is not {", STATE, "[x\n", "{x", 0},
        {"NUL inside the line is searched past", NAME, at(1, std::string("ab\0cd", 5), 50), "cd", 1},
    };
    // Compared with exactly 1 or 0, so a test that returned some other nonzero value for a hit
    // would fail.
    for (auto &c : cases)
        EXPECT_EQ(hit(c.k, c.line, c.typed), c.want) << c.what;
}

TEST(ListTests, SameWordFoldsOnlyAToZ)
{
    EXPECT_TRUE(list_same_word("RegList.Txt", "REGLIST.TXT"));
    EXPECT_TRUE(list_same_word("", ""));
    // The shorter word is tried on each side, so a comparison that stops at the end of either one
    // is caught.
    EXPECT_FALSE(list_same_word("REGLIST.TX", "REGLIST.TXT"));
    EXPECT_FALSE(list_same_word("REGLIST.TXT", "REGLIST.TX"));
    // Like A and a, these pairs differ only by 0x20, as do 0xC7 and 0xE7 below, so folding by that
    // bit without a range check would match them.
    EXPECT_FALSE(list_same_word("[A]", "{a}"));    // [ and { are not one letter
    EXPECT_FALSE(list_same_word("\xc7", "\xe7"));  // nor are CP437 letters
}

TEST(ListTests, Separator)
{
    // The length includes the line feed, as in the lines the reader gives.
    EXPECT_TRUE(list_is_separator("-----\n", 6));
    EXPECT_TRUE(list_is_separator("=\n", 2));
    EXPECT_FALSE(list_is_separator(" ---\n", 5));
    EXPECT_FALSE(list_is_separator("", 0));
}

}  // namespace
