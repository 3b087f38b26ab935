// The door's entry: reads the command line (options.cpp), prepares the
// session record, starts the session, makes sure REGLIST.TXT is there, and
// runs the main menu until the caller quits. Every end that starts here
// goes through od_exit with DOOR_ERRORLEVEL and no hang-up, so the BBS gets
// the line back. `--console` runs the console client (console_client.cpp)
// in place of a session.
#include "door/ostrel.h"
#include "door/console_client.h"
#include "door/check.h"
#include "door/options.h"
#include "door/screens/screens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/console_server.h"
#include "platform/kit/input.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/kit/output.h"
#include "platform/line/sysop_note.h"
#include "platform/os/files.h"
#include "session/config/config.h"
#include "session/dropfile/start.h"
#include "session/log.h"
#include "session/session.h"
#include "session/supervise/kernel.h"

static const char door_help_text[] =
    " Alt-C=Chat \xb3 Alt-H=Hangup \xb3 Alt-J=Shell \xb3 Alt-D=Drop to BBS \xb3 F1=Clear Help";

void BeforeExitFunction(void)
{
}

// The node the BBS named on the command line or in TASK names the node's
// console socket, as the sysop knows the node, whatever a drop file says
// (-n auto: the node session start chooses).
static void door_console_node(void)
{
    const char *task = getenv("TASK");
    if (option_node == OPTION_NODE_AUTO)
        return;
    if (option_node > 0)
        console_node_option = (uint16_t)option_node;
    else if (task)
        console_node_option = (uint16_t)strtoll(task, nullptr, 10);
}

// The caller's idle seconds, for the list of running nodes.
static int32_t door_idle_seconds(void)
{
    return os_now() - last_activity;
}

void door_print_system_name(void)
{
    char name[sizeof od_control.system_name];
    memcpy(name, od_control.system_name, sizeof name);
    name[sizeof name - 1] = '\0';
    // Neither the drop file nor SystemName named the BBS (or only blanks).
    if (name[strspn(name, " ")] == '\0') {
        od_print_plain("the BBS");
        return;
    }
    od_print_plain(name);
}

// A line of the configuration file the reader could not take, for the log.
static void door_config_note(const char *file, int line, const char *text)
{
    if (line > 0)
        sysop_note("%s line %d: %s.", file, line, text);
    else
        sysop_note("%s.", text);
}

// Where REGLIST.TXT was looked for, for the log: the door's directory, and
// DoorDir's part in it.
static void door_list_missing_note(void)
{
    char cwd[4096];
    if (files_current_dir(cwd, sizeof cwd) != 0)
        snprintf(cwd, sizeof cwd, "(a directory whose name cannot be read)");
    const char *dir = config_door_dir();
    if (dir[0] && config_door_dir_errno)
        sysop_note("REGLIST.TXT is not in %s: DoorDir %s cannot be entered (%s), so the door runs there.",
                   cwd, dir, strerror(config_door_dir_errno));
    else if (dir[0])
        sysop_note("REGLIST.TXT is not in %s, the directory DoorDir names.", cwd);
    else
        sysop_note("REGLIST.TXT is not in %s, the door's directory; DoorDir in the configuration names the "
                   "directory that holds it.",
                   cwd);
}

// Shows what was printed, waits, and ends the door.
static void door_leave(int64_t wait_ms)
{
    line_flush();
    console_refresh();
    os_sleep_ms(wait_ms);
    od_exit(DOOR_ERRORLEVEL, FALSE);
}

// The main menu on a cleared screen; shown again after the sysop's chat or
// shell at it.
static void door_menu_show(void)
{
    od_set_attrib(7);
    od_clr_scr();
    if (!od_send_file("OSTREL_1"))
        DisplayImbedded(szOstrel_1ASC, szOstrel_1ANS, nullptr, nullptr);
}

// Returns only when the exit path does (under a test hook).
static void door_quit(void)
{
    log_end_reason("quit");
    od_printf("\n\r\n\rThank you for using Ostrel!");
    od_printf("\n\rReturning you to ");
    door_print_system_name();
    od_printf("...\n\r");
    door_leave(1000);
}

int ostrel_main(int nArgCount, char *apszArg[])
{
    // --help, --version and a bad command line end the door here.
    options_result asked = options_take(nArgCount, apszArg);
    if (asked == OPTIONS_CONSOLE)
        return console_client_main(option_console_node);
    config_door_keywords = door_config_keywords;
    if (asked == OPTIONS_CHECK)
        return check_main();
    config_problem_hook = door_config_note;
    console_idle_hook = door_idle_seconds;
    door_console_node();
    od_control.od_config_file = option_config;
    od_control.od_config_function = CustomConfigFunction;
    od_init();
    od_control.od_help_text = door_help_text;
    od_control.od_before_exit = BeforeExitFunction;
    od_control.od_page_pausing = FALSE;

    if (!list_exists(LIST_FILE_NAME)) {
        log_end_reason("REGLIST.TXT missing");
        od_printf("\n\r\n\rOstrel Error: REGLIST.TXT is missing!\a");
        od_printf("\n\r\n\rReturning you to ");
        door_print_system_name();
        od_printf("...\n\r");
        door_list_missing_note();
        door_leave(2000);
        return DOOR_ERRORLEVEL;
    }

    for (;;) {
        od_set_prompt_redraw(door_menu_show);
        door_menu_show();
        switch (od_get_answer("12345QR")) {
        case '1':
            text_search();
            break;
        case '2':
            state_search();
            break;
        case '3':
            phone_search();
            break;
        case '4':
            display_all();
            break;
        case 'Q':
            door_quit();
            return DOOR_ERRORLEVEL;
        default:  // 5 or R: the menu again
            break;
        }
    }
}
