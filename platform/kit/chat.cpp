// The sysop's chat and shell. The chat is line by line: both sides type on
// the same lines, the sysop in od_chat_colour1 and the caller in
// od_chat_colour2, with word wrap; the supervision pass hands it the keys of
// both sides (chat_add) and ends it on Escape or Alt-C (chat_stop). The shell
// (shell_program: $SHELL, else /bin/sh; %COMSPEC% on Windows) runs on the
// console while the caller waits, with the console's terminal as its standard
// input, output and error and no other descriptor of the door's (the caller's
// line least of all), and is ended when a signal for the door comes meanwhile
// (platform/os/shell.h runs it); the pass keeps its time off the caller's
// clock. With a console attached over the node's socket the shell runs in
// that console's terminal instead, and the door waits for its answer
// (console_server_shell).
#include "platform/kit/chat.h"

#include <cstring>

#include "platform/console/console.h"
#include "platform/console/console_server.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/kit/output.h"
#include "platform/os/shell.h"
#include "platform/wait.h"
#include "session/od_control.h"

int chat_active;
unsigned chat_returns;

#define CHAT_QUEUE 256  // keys waiting for the chat; more are dropped
#define CHAT_WIDTH 79   // characters on a chat line before it wraps
#define CHAT_END 2      // in chat_queue_local: the chat ends here

static uint8_t chat_queue[CHAT_QUEUE];
static uint8_t chat_queue_local[CHAT_QUEUE];
static int chat_head, chat_count;
static int chat_end_asked;

static char chat_line[CHAT_WIDTH + 1];  // the line being typed, for word wrap
static int chat_col;
static int chat_side;  // 1 sysop, 2 caller, 0 none yet

void chat_add(uint8_t ch, od_flag local)
{
    if (chat_count >= CHAT_QUEUE)
        return;
    int at = (chat_head + chat_count) % CHAT_QUEUE;
    chat_queue[at] = ch;
    chat_queue_local[at] = local ? 1 : 0;
    chat_count++;
}

// The end is queued behind the keys typed before it, so that they are shown.
void chat_stop(void)
{
    if (chat_count >= CHAT_QUEUE) {
        chat_end_asked = 1;
        return;
    }
    chat_queue_local[(chat_head + chat_count) % CHAT_QUEUE] = CHAT_END;
    chat_count++;
}

// Takes the next key; returns it, -1 when none, or -2 at the end of the chat.
// *local tells whose it is.
static int chat_take(int *local)
{
    if (chat_count == 0)
        return -1;
    int ch = chat_queue[chat_head];
    *local = chat_queue_local[chat_head];
    chat_head = (chat_head + 1) % CHAT_QUEUE;
    chat_count--;
    return *local == CHAT_END ? -2 : ch;
}

static void chat_newline(void)
{
    od_disp("\r\n", 2, 1);
    chat_col = 0;
}

// Shows one typed character in the colour of the side that typed it.
static void chat_show(int ch, int local)
{
    int side = local ? 1 : 2;
    if (side != chat_side) {
        od_set_attrib((uint8_t)(local ? od_control.od_chat_colour1 : od_control.od_chat_colour2));
        chat_side = side;
    }
    if (ch == '\r') {
        chat_newline();
    } else if (ch == '\b' || ch == 0x7F) {
        if (chat_col > 0) {
            chat_col--;
            od_disp("\b \b", 3, 1);
        }
    } else if (ch >= ' ') {
        if (chat_col >= CHAT_WIDTH) {
            // Carry the word being typed to the next line when there is one.
            int start = chat_col;
            while (start > 0 && chat_line[start - 1] != ' ')
                start--;
            if (ch != ' ' && start > 0 && start < chat_col) {
                int len = chat_col - start;
                char word[CHAT_WIDTH];
                memcpy(word, chat_line + start, len);
                for (int i = 0; i < len; i++)
                    od_disp("\b \b", 3, 1);
                chat_newline();
                memcpy(chat_line, word, len);
                od_disp(word, (uint16_t)len, 1);
                chat_col = len;
            } else {
                chat_newline();
                if (ch == ' ')
                    return;
            }
        }
        char c = (char)ch;
        chat_line[chat_col++] = c;
        od_disp(&c, 1, 1);
    }
}

void od_chat(void)
{
    if (chat_active)
        return;
    chat_active = 1;
    chat_end_asked = 0;
    chat_head = chat_count = 0;
    chat_col = 0;
    chat_side = 0;
    int16_t saved_attrib = od_control.od_cur_attrib;

    od_set_attrib((uint8_t)od_control.od_chat_colour1);
    od_disp_str("\r\n\r\nChat with the sysop begins.\r\n\r\n");
    while (!chat_end_asked) {
        platform_run_kernel();
        int local;
        int ch;
        while (!chat_end_asked && (ch = chat_take(&local)) != -1) {
            if (ch == -2)
                chat_end_asked = 1;
            else
                chat_show(ch, local);
        }
        if (!chat_end_asked && chat_count == 0)
            wait_for_event(-1);
    }
    chat_active = 0;
    chat_head = chat_count = 0;
    od_set_attrib((uint8_t)od_control.od_chat_colour1);
    od_disp_str("\r\n\r\nChat with the sysop ends.\r\n\r\n");
    if (saved_attrib >= 0)
        od_set_attrib(saved_attrib);
    chat_returns++;
}

int od_spawnvpe(void)
{
    if (!console_active())
        return -1;
    if (console_remote()) {
        od_disp_str("\r\nThe sysop has gone to the shell; please wait.\r\n");
        line_flush();
        console_refresh();
        int st = console_server_shell();
        od_disp_str("\r\nThe sysop is back.\r\n");
        chat_returns++;
        return st;
    }
    od_disp_str("\r\nThe sysop has gone to the shell; please wait.\r\n");
    line_flush();
    os_handle tty = console_fd();
    os_handle tty_out = console_term_out_fd();
    console_suspend();
    int status = shell_run(shell_program(), tty, tty_out, SHELL_SESSION);
    console_resume();
    od_disp_str("\r\nThe sysop is back.\r\n");
    chat_returns++;
    return status;
}
