// The searches' scan over whole buffers against the line reader: generated
// lists full of the odd cases (stray CRs, lines of 38 to 42 and of 82 to 84
// characters, NUL bytes, Ctrl-Z, headers and separators, no final line feed)
// searched for texts that hit at the column limits and across the reader's
// buffer ends, read whole from a file and in pieces from a socket. Each scan
// must show what the line reader shows, line for line, and leave the reader
// at the same place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/unit/list_scan_check.h"

using namespace list_scan_check;

namespace
{

// A board list of lines drawn from the odd cases, with the text put in at
// columns around the limits of each search.
std::string make_list(std::mt19937 &rng, size_t size, const std::string &text, bool odd)
{
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    static const int lengths[] = {1, 2, 20, 37, 38, 39, 40, 41, 42, 58, 60, 81, 82, 83, 84, 85, 100};
    std::string out;
    while (out.size() < size) {
        int len = lengths[pick((int)(sizeof lengths / sizeof lengths[0]))];
        std::string line;
        for (int i = 0; i < len; ++i)
            line += "abcdeBBS 0123-"[pick(14)];
        int what = pick(10);
        if (what < 5 && !text.empty()) {
            static const int cols[] = {0, 1, 37, 38, 39, 40, 56, 57, 58};
            size_t col = (size_t)cols[pick(9)];
            std::string put = text;
            if (pick(2))  // the other case for its letters
                for (char &c : put)
                    c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
            if (col + put.size() <= line.size())
                line.replace(col, put.size(), put);
            else
                line = line.substr(0, col < line.size() ? col : line.size()) + put;
        } else if (what == 5) {
            line = pick(2) ? "-------" : "=== Section";
        }
        if (odd && pick(40) == 0)
            line.insert((size_t)pick((int)line.size() + 1), 1, '\r');  // a stray CR
        if (odd && pick(60) == 0)
            line.insert((size_t)pick((int)line.size() + 1), 1, '\0');
        out += line + (pick(4) ? "\r\n" : "\n");
    }
    if (odd && pick(3) == 0)
        out.resize(out.size() - 1 - (size_t)pick(3));  // no final line feed, maybe a lone CR
    if (odd && pick(3) == 0)
        out[(size_t)pick((int)out.size())] = 0x1A;  // the file ends there
    return out;
}

std::vector<size_t> make_pieces(std::mt19937 &rng, size_t total)
{
    std::vector<size_t> pieces;
    for (size_t at = 0; at < total;) {
        static const size_t sizes[] = {1, 2, 40, 41, 83, 84, 85, 500, 4096, LIST_BUF_SIZE};
        size_t n = sizes[rng() % 10];
        pieces.push_back(n);
        at += n;
    }
    return pieces;
}

struct search_case {
    kind k;
    std::string text;
};

const search_case cases[] = {
    {NAME, "bbs"},
    {NAME, "b"},
    {NAME, "ab"},
    {NAME, "a b"},
    {NAME, "zzq"},
    {NAME, "e\n"},
    {STATE, "ab"},
    {STATE, "="},
    {STATE, "bbs"},
    {PHONE, "0123"},
    {PHONE, "3"},
    {PHONE, "-"},
    {NAME, "abcdeabcdeabcdeabcdeabcde"},
    {NAME, "\r"},
};

TEST(SearchFast, SameAsLineReaderOnGeneratedLists)
{
    std::mt19937 rng(11);
    for (const search_case &c : cases) {
        for (int round = 0; round < 6; ++round) {
            bool odd = round % 2 == 1;
            size_t size = round < 2 ? 3000 : round < 4 ? 3 * LIST_BUF_SIZE + 777 : 200000;
            std::string bytes = make_list(rng, size, c.text, odd);
            std::vector<size_t> whole, pieces = make_pieces(rng, bytes.size());
            for (const std::vector<size_t> *how : {&whole, &pieces}) {
                std::string want = scan(bytes, *how, c.k, c.text, false);
                ASSERT_EQ(scan(bytes, *how, c.k, c.text, true), want)
                    << "kind " << c.k << " text '" << c.text << "' round " << round
                    << (how == &whole ? " from a file" : " in pieces");
                int stop = 1 + (int)(rng() % 5);  // a Stop leaves the reader where the line reader is
                ASSERT_EQ(scan(bytes, *how, c.k, c.text, true, stop),
                          scan(bytes, *how, c.k, c.text, false, stop));
            }
        }
    }
}

// One buffer's worth of plain lines with one odd thing in it each time: the
// whole buffer goes the line reader's way and still shows the same.
TEST(SearchFast, OneOddThingInAPlainBuffer)
{
    std::string plain;
    for (int i = 0; plain.size() < 2 * LIST_BUF_SIZE; ++i) {
        std::string name = "Board " + std::to_string(i) + (i % 7 ? " BBS" : " Hub");
        name.resize(39, ' ');
        plain += name + "555-0100  14400\r\n";
    }
    const struct {
        const char *what;
        std::string bytes;
    } odd[] = {
        {"a CR inside a line", std::string("Stray\rBBS line of forty and more characters....\r\n")},
        {"a line of 84", std::string(80, 'x') + "BBS\r\n"},
        {"a line of 83 and a CR", std::string(79, 'x') + "BBS\r\n"},
        {"a Ctrl-Z", std::string("Ctrl-Z BBS\x1A").append("after BBS\r\n")},
        {"a NUL", std::string("Nul\0BBS at the start of a board line ......\r\n", 46)},
        {"CR CR LF", std::string("Double CR BBS line of forty and more characters\r\r\n")},
    };
    size_t places[] = {0, 100, LIST_BUF_SIZE - 30, LIST_BUF_SIZE - 1, LIST_BUF_SIZE + 5};
    for (const auto &o : odd) {
        for (size_t at : places) {
            std::string bytes = plain;
            size_t line_at = bytes.rfind('\n', at) == std::string::npos ? 0 : bytes.rfind('\n', at) + 1;
            bytes.insert(line_at, o.bytes);
            for (kind k : {NAME, PHONE, STATE})
                for (const char *text : {"bbs", "5", "board"})
                    ASSERT_EQ(scan(bytes, {}, k, text, true), scan(bytes, {}, k, text, false))
                        << o.what << " at " << at << ", text " << text;
        }
    }
}

// The lines of a plain buffer are looked at only where the text stands; a
// buffer with a stray CR is read line by line.
TEST(SearchFast, PlainBufferTakesTheScan)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        std::string name = i == 500 ? "Hub BBS" : "Hub";
        name.resize(40, ' ');
        bytes += name + "\r\n";
    }
    for (bool stray : {false, true}) {
        std::string list = bytes;
        if (stray)
            list[100] = '\r';
        list_source src(list, {});
        static list_file lf;
        list_attach(&lf, src.fd);
        const char *at;
        char scratch[LIST_LINE_SIZE];
        ASSERT_EQ(list_next_hit(&lf, list_name_hit, "bbs", 3, &at, scratch), 41);
        EXPECT_EQ(std::string(at, 7), "Hub BBS");
        EXPECT_EQ(lf.plain_end > lf.pos, !stray);
        EXPECT_EQ(at == scratch, stray);
        list_close(&lf);
    }
}

}  // namespace
