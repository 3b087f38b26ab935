// End to end: a remote caller's cursor, editing and function keys, as xterm
// and PuTTY send them, change nothing at the menu or at a search prompt, a
// sequence split between two writes included, and a real key works after
// them; a lone Escape is a key once the caller pauses.
#include "e2e_fixture.h"

namespace
{

const char *const name_prompt = "Enter text to search for:";
const char *const press_key = "Press any key to continue ...";

// Every key below that, sent as text, did something at the menu or typed
// into a prompt: F2 (ESC O Q) quit, Home, F5 and Insert started searches.
const char *const keys[] = {
    "\x1bOQ",   "\x1bOR",    "\x1bOP",   "\x1bOS",                         // xterm F2, F3, F1, F4
    "\x1b[1~",  "\x1b[2~",   "\x1b[3~",  "\x1b[4~", "\x1b[5~", "\x1b[6~",  // PuTTY Home .. PgDn
    "\x1b[15~", "\x1b[24~",  "\x1b[11~",                                   // F5, F12, PuTTY F1
    "\x1b[D",   "\x1b[C",    "\x1b[A",   "\x1b[B",  "\x1b[H",  "\x1b[F",   // xterm cursor, Home, End
    "\x1bOD",   "\x1b[1;5C",                                               // application Left, Ctrl-Right
};

void send_keys(e2e_door &d)
{
    for (const char *k : keys) {
        d.send(k);
        d.pump(20);
    }
    d.send("\x1b[");  // Left, in two writes
    d.pump(50);
    d.send("D");
    d.pump(400);
}

TEST(CallerKeys, CursorAndFunctionKeysDoNothingAtTheMenuOrAPromptAndARealKeyWorks)
{
    std::string dir = fixture_dir(fixture_example_list(), "");
    fixture_dorinfo(dir, "Test Board");
    e2e_door d(fixture_remote(dir));
    ASSERT_TRUE(fixture_wait_menu(d)) << d.screen();
    std::string menu = d.screen();

    // From now on a redraw of the menu shows this screen file: the keys
    // neither draw it again nor start anything.
    e2e_write(dir + "/OSTREL_1.ASC", "\r\n   Menu drawn again\r\n");
    send_keys(d);
    EXPECT_EQ(d.screen(), menu);

    d.send("1");
    ASSERT_TRUE(fixture_wait(d, name_prompt)) << d.screen();
    int r = fixture_find_row(d, name_prompt);
    d.send("Kan");
    ASSERT_TRUE(fixture_wait(d, std::string(name_prompt) + " Kan")) << d.screen();
    std::string typed = d.row(r);
    send_keys(d);
    d.send("\x1b");  // Escape, which the prompt does not take
    d.pump(400);
    d.send("sas");
    ASSERT_TRUE(fixture_wait(d, std::string(name_prompt) + " Kansas")) << d.screen();
    EXPECT_EQ(d.row(r), typed + "sas");
    d.send("\r");
    ASSERT_TRUE(fixture_wait(d, press_key)) << d.screen();

    // A lone Escape is a key once the caller pauses after it.
    d.send("\x1b");
    EXPECT_TRUE(fixture_wait(d, "Menu drawn again", 3000)) << d.screen();
    d.send("q");
    EXPECT_EQ(d.wait_exit(), 10) << d.screen();
}

}  // namespace
