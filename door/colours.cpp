// The door's four colours and the hook through which the configuration reader
// hands it the keywords it does not know itself. The hook only stores values;
// turning a colour description into an attribute is session/config/colour.
#include "door/ostrel.h"

#include "session/config/colour.h"

int8_t name_search_color = 3;
int8_t state_search_color = 3;
int8_t phone_search_color = 3;
int8_t result_color = 3;

struct colour_keyword {
    const char *keyword;
    int8_t *colour;
};

static const colour_keyword colour_keywords[] = {
    {"SearchByNameColor", &name_search_color},
    {"SearchByStateColor", &state_search_color},
    {"SearchByPhoneColor", &phone_search_color},
    {"BBSListColor", &result_color},
};

const char *const door_config_keywords[] = {
    "SearchByNameColor", "SearchByStateColor", "SearchByPhoneColor", "BBSListColor", nullptr,
};

void CustomConfigFunction(char *pszKeyword, char *pszOptions)
{
    if (!pszKeyword)
        return;
    for (const colour_keyword &k : colour_keywords) {
        if (list_same_word(pszKeyword, k.keyword)) {
            *k.colour = (int8_t)od_colour_config(pszOptions ? pszOptions : "");
            return;
        }
    }
}
