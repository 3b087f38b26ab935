// Colour descriptions: the table of descriptions and attributes, the check
// character that ends an embedded description, and replaced colour words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/config/colour.h"
#include "session/config/config.h"
#include "session/session.h"

namespace
{

class Colour : public ::testing::Test
{
protected:
    // Words replaced by another test (ROT, blau) sit in the global od_control, so the names are
    // cleared before the tables are filled again.
    void SetUp() override
    {
        memset(od_control.od_colour_names, 0, sizeof od_control.od_colour_names);
        config_fill_tables();
        colour_check_char = 0;
        inited = 1;  // the session counts as started: no session start here
    }
    void TearDown() override
    {
        colour_check_char = 0;
        inited = 0;
    }
};

TEST_F(Colour, DescriptionsGiveAttributes)
{
    const std::string long_word = "BRIGHT" + std::string(33, 'Q');  // 39 characters
    // The first colour named sets the low bits and a later one the background, the last winning:
    // CYAN BLUE GREEN is 3 with 2 behind, 0x23. BRIGHT (0x08) and FLASHING (0x80) count wherever
    // they stand, so BLUE ON BRIGHT WHITE is 0x79. Unknown words leave the default 0x07.
    const struct {
        std::string desc;
        uint8_t attr;
    } cases[] = {
        {"WHITE", 0x07},
        {"BRIGHT WHITE", 0x0F},
        {"bright white on blue", 0x1F},
        {"RED ON WHITE", 0x74},
        {"FLASHING BRIGHT RED", 0x8C},
        {"BLUE BRIGHT", 0x09},
        {"BLUE ON BRIGHT WHITE", 0x79},
        {"CYAN BLUE GREEN", 0x23},
        {"YELLOW", 0x06},
        {"BROWN", 0x06},
        {"BRIGHT YELLOW", 0x0E},
        {"GREY ON BLACK", 0x07},
        {"BLACK", 0x00},
        {"PURPLE", 0x07},
        {"", 0x07},
        {"WHITE,BLUE", 0x07},
        {"BRIGHT", 0x0F},
        {"FLASHING", 0x87},
        {"\tmagenta\t on \tcyan  ", 0x35},
        {"Black On White Flashing", 0xF0},
        {long_word + "X BLUE", 0x01},  // the first 39 characters name nothing
        {"\xC4\xC4 RED", 0x04},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(od_colour_config(c.desc.c_str()), c.attr) << c.desc;
        // EXPECT_EQ compares addresses here: with no check character, parsing stops at the
        // terminating NUL.
        EXPECT_EQ(colour_end_pos, c.desc.c_str() + c.desc.size()) << c.desc;
    }
}

TEST_F(Colour, CheckCharacterEndsTheDescription)
{
    colour_check_char = '`';
    // "bright red" is 10 characters; reading past the check character would let BLUE set the
    // background, giving 0x1C.
    const char *text = "bright red`more words BLUE";
    EXPECT_EQ(od_colour_config(text), 0x0C);
    EXPECT_EQ(colour_end_pos, text + 10);
    EXPECT_EQ(*colour_end_pos, '`');

    // An empty description gives the default colour and consumes nothing.
    const char *at_start = "`BLUE";
    EXPECT_EQ(od_colour_config(at_start), 0x07);
    EXPECT_EQ(colour_end_pos, at_start);
}

TEST_F(Colour, ReplacedWordsMatchOnlyInUpperCase)
{
    strcpy(od_control.od_colour_names[4], "ROT");
    EXPECT_EQ(od_colour_config("rot"), 0x04);
    EXPECT_EQ(od_colour_config("red"), 0x07);

    // The typed word is matched in upper case against the name as stored, so a lower-case name
    // matches neither spelling.
    strcpy(od_control.od_colour_names[1], "blau");
    EXPECT_EQ(od_colour_config("blau"), 0x07);
    EXPECT_EQ(od_colour_config("BLAU"), 0x07);
}

}  // namespace
