// Helpers for the drop-file tests: the fixtures of tests/data/dropfiles,
// reading a format from bytes, its write-back as text, and editing files line
// by line. The record reset, the reader run and the write-back itself come
// from tests/dropfile_test_support.h, shared with the fuzzers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dropfile_test_support.h"

inline std::string df_test_fixture(const char *name)
{
    const char *dir = getenv("OSTREL_TEST_DATA");
    std::string path = std::string(dir ? dir : "tests/data") + "/dropfiles/" + name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a reader on bytes as if they were the drop file, read as the door
// reads memory as a text file (tmpfile() names can collide between test
// programs running at once on Windows).
inline int df_test_read(int (*reader)(text_file *), const std::string &bytes)
{
    text_file tf;
    if (text_open_memory(&tf, bytes.data(), bytes.size()) != 0)
        return -99;
    int rc = reader(&tf);
    text_close(&tf);
    return rc;
}

// What the writer of the current format code would write.
inline std::string df_test_build()
{
    std::string s;
    return df_test_write_back(s) ? s : "<not written>";
}

// The lines of a file, each with its line end.
inline std::vector<std::string> df_test_lines(const std::string &s)
{
    std::vector<std::string> v;
    size_t start = 0;
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        size_t end = nl == std::string::npos ? s.size() : nl + 1;
        v.push_back(s.substr(start, end - start));
        start = end;
    }
    return v;
}

inline std::string df_test_join(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &l : v)
        s += l;
    return s;
}

inline std::string df_test_lf_only(const std::string &s)
{
    std::string r;
    for (char c : s)
        if (c != '\r')
            r += c;
    return r;
}

// The line end a file uses (taken from its first line).
inline std::string df_test_eol(const std::string &file)
{
    size_t nl = file.find('\n');
    return nl != std::string::npos && nl > 0 && file[nl - 1] == '\r' ? "\r\n" : "\n";
}

// file with line n (from 1) replaced by text, keeping the file's line end.
inline std::string df_test_set_line(const std::string &file, int n, const std::string &text)
{
    auto v = df_test_lines(file);
    v.at((size_t)n - 1) = text + df_test_eol(file);
    return df_test_join(v);
}

// file with text inserted as a new line after line n.
inline std::string df_test_insert_after(const std::string &file, int n, const std::string &text)
{
    auto v = df_test_lines(file);
    v.insert(v.begin() + n, text + df_test_eol(file));
    return df_test_join(v);
}

// The first n lines of file.
inline std::string df_test_head(const std::string &file, int n)
{
    auto v = df_test_lines(file);
    v.resize((size_t)n < v.size() ? (size_t)n : v.size());
    return df_test_join(v);
}

// Line numbers (from 1) at which two files differ, counting a missing line
// as a difference.
inline std::vector<int> df_test_diff(const std::string &a, const std::string &b)
{
    auto x = df_test_lines(a), y = df_test_lines(b);
    std::vector<int> d;
    size_t n = x.size() > y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; i++)
        if (i >= x.size() || i >= y.size() || x[i] != y[i])
            d.push_back((int)i + 1);
    return d;
}
