// Whole files written and read back by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Creates or replaces the file at path with bytes.
inline void put(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The bytes of the file at path, or "<missing>" when it cannot be opened.
inline std::string slurp(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    int c;
    while ((c = fgetc(f)) != EOF)
        s += (char)c;
    fclose(f);
    return s;
}
