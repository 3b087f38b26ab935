// Feeds bytes to the configuration reader as a configuration file, and to
// the value readers and the colour reader as one value, without a session.
// The deferred values are never applied, so nothing changes directory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "session/config/colour.h"
#include "session/config/config.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    memset(&od_control, 0, sizeof od_control);
    inited = 1;  // colour values must not start a session
    config_reset();
    config_fill_tables();
    config_upper_tables();

    config_read_buffer((const char *)data, size);
    config_reset();

    std::string value((const char *)data, size);
    const char *v = value.c_str();
    (void)get_config_unsigned(v);
    (void)get_config_ulong(v);
    (void)get_config_hex(v);
    (void)is_true(v);
    char *p = value.data();
    for (int i = 0; i < 4 && *p; ++i) {
        char *before = p;
        get_next_time(&p);
        if (p == before)
            ++p;
    }
    colour_check_char = '`';
    (void)od_colour_config(v);
    colour_check_char = 0;
    (void)od_colour_config(v);
    return 0;
}
