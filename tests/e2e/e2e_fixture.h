// Set-up shared by the menu, search and colour tests: a fresh door directory
// holding a board list and a configuration file, the door started there as a
// local session (its console is the pty) or for a remote caller (the pty is
// the line), and readers of the screen by row and column. Board lists come
// from examples/ or tests/data/, or are built here.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Bytes of a file in tests/data.
inline std::string fixture_data(const std::string &name)
{
    const char *d = getenv("OSTREL_TEST_DATA");
    std::string bytes = e2e_read(std::string(d ? d : "") + "/" + name);
    if (bytes.empty())
        ADD_FAILURE() << "test data " << name << " is missing (OSTREL_TEST_DATA)";
    return bytes;
}

// Line i (1-based) of a drop file's text, without its line end; "<none>" past
// the last line.
inline std::string fixture_line_of(const std::string &text, int i)
{
    size_t pos = 0;
    for (int n = 1; n < i; n++) {
        pos = text.find('\n', pos);
        if (pos == std::string::npos)
            return "<none>";
        pos++;
    }
    std::string l = text.substr(pos, text.find('\n', pos) - pos);
    if (!l.empty() && l.back() == '\r')
        l.pop_back();
    return l;
}

// Bytes of examples/REGLIST.TXT.
inline std::string fixture_example_list()
{
    std::string bytes = e2e_read(e2e_examples() + "/REGLIST.TXT");
    if (bytes.empty())
        ADD_FAILURE() << "examples/REGLIST.TXT is missing (OSTREL_EXAMPLES)";
    return bytes;
}

// A board line: the name in columns 1 to 39, the number from column 40.
inline std::string fixture_board(const std::string &name, const std::string &phone)
{
    std::string line = name;
    line.resize(39, ' ');
    return line + phone + "    14400\r\n";
}

// A fresh door directory with REGLIST.TXT and OSTREL.CFG; returns its path.
inline std::string fixture_dir(const std::string &reglist, const std::string &cfg = "LocalMode\r\n")
{
    std::string dir = e2e_tempdir();
    e2e_write(dir + "/REGLIST.TXT", reglist);
    e2e_write(dir + "/OSTREL.CFG", cfg);
    return dir;
}

// Options for a local session in dir: the console on the pty, UTF-8.
inline e2e_options fixture_local(const std::string &dir, const std::vector<std::string> &args = {})
{
    e2e_options o;
    o.cwd = dir;
    o.args = args;
    o.cp437 = false;
    return o;
}

// The text of n cells of row r from column c (0-based), trailing blanks kept.
inline std::string fixture_text_at(e2e_door &d, int r, int c, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += d.cell(r, c + i).ch;
    return out;
}

// First row (0-based) whose text contains text, -1 when none does.
inline int fixture_find_row(e2e_door &d, const std::string &text, int rows = 25)
{
    for (int r = 0; r < rows; r++)
        if (d.row(r).find(text) != std::string::npos)
            return r;
    return -1;
}

// First row (0-based) that reads exactly text, -1 when none does.
inline int fixture_find_line(e2e_door &d, const std::string &text, int rows = 25)
{
    for (int r = 0; r < rows; r++)
        if (d.row(r) == text)
            return r;
    return -1;
}

// A DORINFO1.DEF for a remote caller on standard input and output, naming the
// BBS system_name; ansi false gives a caller without ANSI.
inline void fixture_dorinfo(const std::string &dir, const std::string &system_name, bool ansi = true)
{
    e2e_write(dir + "/DORINFO1.DEF",
              system_name +
                  "\r\nJOHN\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n"
                  "JANE\r\nCALLER\r\nWichita, Kansas\r\n" +
                  (ansi ? "1" : "0") + "\r\n100\r\n60\r\n");
}

// Options for a remote session in dir: the pty is the caller's line, CP437.
inline e2e_options fixture_remote(const std::string &dir, const std::vector<std::string> &args = {})
{
    e2e_options o = fixture_local(dir, args);
    o.cp437 = true;
    return o;
}

// A cell's colours with the terminal's defaults read as what they show here,
// grey on black, so that a console that draws black as "default" compares
// equal to one that names it.
inline int fixture_fg(const e2e_cell &c)
{
    return c.fg < 0 ? 7 : c.fg;
}
inline int fixture_bg(const e2e_cell &c)
{
    return c.bg < 0 ? 0 : c.bg;
}

// The output window of the console: rows 1 to 23 (the status line below).
inline std::string fixture_window(e2e_door &d)
{
    std::string out;
    for (int r = 0; r < 23; r++)
        out += d.row(r) + "\n";
    return out;
}

// Reads until the door has sent nothing for 100 ms (at most 2 seconds): the
// console sends a redraw in pieces, so the text a test waited for may be on
// the screen before the rest of the same redraw.
inline void fixture_settle(e2e_door &d)
{
    for (int i = 0; i < 20; i++) {
        size_t seen = d.raw().size();
        d.pump(100);
        if (d.raw().size() == seen)
            return;
    }
}

// wait_for, then the rest of that drawing.
inline bool fixture_wait(e2e_door &d, const std::string &text, int timeout_ms = 5000)
{
    bool found = d.wait_for(text, timeout_ms);
    if (found)
        fixture_settle(d);
    return found;
}

// The main menu's last item, present on the built-in menu in either form.
inline bool fixture_wait_menu(e2e_door &d, int timeout_ms = 8000)
{
    return fixture_wait(d, "<Q> Quit", timeout_ms);
}

// A telnet caller in a tmux pane at the menu (within menu_ms), a name search
// whose hit holds a CP437 letter (the prompt takes ' ' to 'z' alone, so the
// text typed is plain), and back to the menu. The board is the one
// fixture_board("Z\x81rich Mailbox", "41-555-0100") adds; more, when given,
// tells on a failure to reach the menu what else was going on.
inline void fixture_menu_and_search(e2e_tmux &caller, int menu_ms = 10000,
                                    const std::function<std::string()> &more = {})
{
    ASSERT_TRUE(caller.wait_for("<Q> Quit", menu_ms)) << caller.screen() << (more ? "\n" + more() : "");
    EXPECT_NE(caller.screen().find("\u25a0 Ostrel Version 1.00"), std::string::npos) << caller.screen();
    EXPECT_NE(caller.screen().find("\u250c\u2500\u2500"), std::string::npos) << caller.screen();
    caller.type("1");
    ASSERT_TRUE(caller.wait_for("Enter text to search for:")) << caller.screen();
    caller.type("rich mail");
    caller.key("Enter");
    ASSERT_TRUE(caller.wait_for("Press any key to continue")) << caller.screen();
    EXPECT_NE(caller.screen().find("Z\u00fcrich Mailbox                         41-555-0100"),
              std::string::npos)
        << caller.screen();
    caller.type("x");
    ASSERT_TRUE(caller.wait_for("<Q> Quit")) << caller.screen();
}
