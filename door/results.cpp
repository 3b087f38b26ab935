// Paged output of board list lines: display_results prints one line, counts
// it, and after every 22 counted lines asks the caller to stop, go on without
// stopping, or see one more page. The page state lives for the whole run and
// every browsing operation resets it by passing the empty string.
#include "door/ostrel.h"

#include "platform/kit/input.h"
#include "platform/kit/output.h"

int16_t line_num = 0;
od_flag continuous = FALSE;

static const char results_prompt[] = "<S>top, <N>onstop, <Enter> for more?";

static void results_show_prompt(void)
{
    od_printf("%s", results_prompt);
}

od_flag display_results(const char *string)
{
    od_flag result = FALSE;
    if (!string[0]) {
        line_num = 0;
        continuous = FALSE;
    }
    // The line is an argument: a '%' in it is shown, its colour codes work.
    od_printf("\r%s\r", string);
    if (continuous)
        return FALSE;
    if (++line_num < LINES_PER_SCREEN)
        return FALSE;

    od_set_prompt_redraw(results_show_prompt);
    results_show_prompt();
    switch (od_get_answer("SN\r")) {
    case 'N':
        continuous = TRUE;
        break;
    case 'S':
        result = TRUE;
        break;
    default:
        break;
    }
    line_num = 0;
    // Blanks the answered prompt, so that a line shorter than it (or an
    // empty one) does not show the rest of it; CR and spaces suit every
    // terminal.
    od_printf("\r%*s\r", (int)(sizeof results_prompt - 1), "");
    return result;
}
