// The door's colour hook: the four keywords in any case and as whole words,
// the value read as a colour description into a signed byte, later lines
// winning, and every other keyword left alone.
#include <gtest/gtest.h>

#include <string>

#include "door/ostrel.h"
#include "session/config/config.h"
#include "session/session.h"

namespace
{

TEST(ColourHook, KeywordsAndValues)
{
    inited = 1;  // the colour words as session start leaves them
    config_fill_tables();
    struct {
        const char *keyword, *value;
        int name, state, phone, result;  // the four after the line
    } lines[] = {
        {"BBSLISTCOLOR", "bright white on blue", 3, 3, 3, 0x1F},
        {"SEARCHBYPHONECOLOR", "", 3, 3, 7, 0x1F},
        {"SearchByStateColor", "bright red", 3, 0x0C, 7, 0x1F},
        {"searchbynamecolor", "black", 0, 0x0C, 7, 0x1F},            // 0 is taken as it is
        {"SEARCHBYNAMECOLOR", "cyan on blue", 0x13, 0x0C, 7, 0x1F},  // the later line wins
        {"SEARCHBYNAMECOLOUR", "red", 0x13, 0x0C, 7, 0x1F},          // not the door's keyword
        {"BBSLISTCOLORS", "red", 0x13, 0x0C, 7, 0x1F},
        {"BBSLIST", "red", 0x13, 0x0C, 7, 0x1F},
        {"NODE", "3", 0x13, 0x0C, 7, 0x1F},
        {"BBSLISTCOLOR", "flashing bright white on white", 0x13, 0x0C, 7, -1},  // 255
        {"SEARCHBYSTATECOLOR", "flashing white on grey", 0x13, -9, 7, -1},      // 247
    };
    name_search_color = state_search_color = phone_search_color = result_color = 3;
    for (auto &l : lines) {
        std::string kw = l.keyword, val = l.value;
        CustomConfigFunction(kw.data(), val.data());
        EXPECT_EQ(name_search_color, l.name) << l.keyword << " " << l.value;
        EXPECT_EQ(state_search_color, l.state) << l.keyword << " " << l.value;
        EXPECT_EQ(phone_search_color, l.phone) << l.keyword << " " << l.value;
        EXPECT_EQ(result_color, l.result) << l.keyword << " " << l.value;
    }
    CustomConfigFunction(nullptr, nullptr);  // nothing to take: nothing happens
    std::string kw = "BBSLISTCOLOR";
    CustomConfigFunction(kw.data(), nullptr);  // no value reads like an empty one
    EXPECT_EQ(result_color, 7);
}

}  // namespace
