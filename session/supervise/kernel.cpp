// The supervision pass od_kernel: signals, carrier, inactivity, the minute
// count and its warnings, the sysop's keys, the status-line redraw, the
// caller's input and the time limit, the console socket while the door
// prints without waiting, and the ends of a session they cause;
// and, as the answer of its hook (kernel_pass), when it next has work, which
// is as long as a wait for input may last.
// All intervals run on the monotonic "now" of platform/os, so a step of the
// system clock neither ends nor freezes a session. The chat, the shell and the
// status line themselves are the platform's (chat.cpp, statusline.cpp).
#include "session/supervise/kernel.h"

#include <cstdio>
#include <cstring>

#include "platform/kit/chat.h"
#include "platform/console/console.h"
#include "platform/console/console_server.h"
#include "platform/kit/input.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "platform/kit/output.h"
#include "platform/os/signals.h"
#include "platform/console/statusline.h"
#include "session/dropfile/exitpath.h"
#include "session/session.h"

int64_t (*od_kernel_hook)(void) = kernel_pass;

int32_t last_activity;
int16_t last_inactivity_setting;
int8_t warned;
int32_t next_minute;
int8_t kernal_active;
uint32_t _last_kernel;
int16_t start_remaining;
uint8_t _exitreason;
char kernel_time_warning[128];

static const kernel_keyboard console_keyboard = {console_active, console_key_waiting, console_get_key};
const kernel_keyboard *kernel_keys = &console_keyboard;
int (*kernel_shell_run)(void) = od_spawnvpe;

// Remote bytes taken in one pass; the rest wait for the next.
#define KERNEL_INPUT_PER_PASS 256
// Milliseconds after a full pass in which output calls run none (the quiet
// period of kernel_hook.h): a busy door is looked after 100 times a second.
#define KERNEL_QUIET_MS 10
// Milliseconds the caller may pause inside an escape sequence before what it
// began is settled: a lone ESC is the Escape key, a cut-off sequence dropped.
// A terminal sends a key's sequence in one write; a slow line spreads it out,
// but not this far apart.
#define KERNEL_ESC_MS 200
// Milliseconds between the redraws of a console that the pass makes while the
// door prints without waiting (a Nonstop listing): the wait redraws it too.
#define KERNEL_CONSOLE_MS 100
// Milliseconds between the pass's looks at the console socket (a list's
// INFO, a console that attaches): a door that prints without waiting answers
// within them, and one that waits answers from the wait.
#define KERNEL_SERVE_MS 20

static od_flag timers_started;   // kernel_start_timers has run: the pass may act
static od_flag local_hangup;     // SIGHUP in a local session: the sysop's terminal is gone
static int64_t next_due_ms;      // when the pass next has work (os_mono_ms), 0 none: the hook's answer
static int32_t scheduled_for;    // the second next_due_ms was computed for
static int64_t console_next_ms;  // when the pass next redraws a console
static int64_t serve_next_ms;    // when the pass next looks at the console socket
static od_flag pass_outlived;    // a chat or shell ran in this pass: its now is old
static int64_t remote_esc_ms;    // when the caller's begun sequence is settled (os_mono_ms), 0 none

void kernel_format_warning(char *out, int size, const char *fmt, int value)
{
    if (size <= 0)
        return;
    int n = 0;
    int done = 0;
    for (const char *p = fmt ? fmt : ""; *p && n < size - 1; p++) {
        if (p[0] == '%' && p[1] == '%') {
            out[n++] = '%';
            p++;
        } else if (p[0] == '%' && p[1] == 'd' && !done) {
            char num[12];
            int len = snprintf(num, sizeof num, "%d", value);
            for (int i = 0; i < len && n < size - 1; i++)
                out[n++] = num[i];
            done = 1;
            p++;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
}

void kernel_apply_cap(void)
{
    od_control.od_inactivity = 200;
    od_control.od_inactive_warning = 10;
    start_remaining = od_control.user_timelimit;
    od_control.od_maxtime_deduction = 0;
    // A caller who arrives with no time left (0 or less) keeps it, so the first
    // pass ends the session; compared unsigned, the cap would give him minutes.
    if (od_control.od_maxtime >= 1 && od_control.od_maxtime <= 1440 && od_control.user_timelimit > 0 &&
        (uint16_t)od_control.user_timelimit > od_control.od_maxtime) {
        od_control.od_maxtime_deduction = (int16_t)(od_control.user_timelimit - od_control.od_maxtime);
        od_control.user_timelimit = (int16_t)od_control.od_maxtime;
    }
}

void kernel_start_timers(void)
{
    int32_t now = os_now();
    last_activity = now;
    next_minute = now + 60;
    warned = 0;
    last_inactivity_setting = 0;
    kernal_active = 0;
    _exitreason = 0;
    local_hangup = 0;
    scheduled_for = 0;
    next_due_ms = 0;
    remote_esc_ms = 0;
    timers_started = 1;
}

// Ends the session by the row of reason: shows its text (when set), records
// the reason and runs the exit path with the row's errorlevel and hang-up,
// which does not return in a running door.
static void kernel_end(end_reason reason)
{
    const end_row &end = end_rows[reason];
    const char *msg = end.message ? od_control.*end.message : nullptr;
    if (msg)
        od_disp_str(msg);
    _exitreason = reason;
    line_flush();
    od_exit(end.errorlevel, end.hangup);
}

// The inactivity limit in seconds. A limit set above 32767 (the configuration
// reads it unsigned) counts as the long limit it names, not a negative one.
static int32_t inactivity_limit(void)
{
    return (uint16_t)od_control.od_inactivity;
}

// Sets next_due_ms to the monotonic millisecond at which the first second
// with work for the supervision begins, so a wait for a key ends then.
static void kernel_schedule(int32_t now)
{
    int64_t due = (int64_t)next_minute;
    if (od_control.od_inactivity != 0) {
        int64_t deadline = (int64_t)last_activity + inactivity_limit();
        int64_t at = deadline + 1;  // the timeout
        if (!warned && deadline - od_control.od_inactive_warning + 1 < at)
            at = deadline - od_control.od_inactive_warning + 1;
        if (at < due)
            due = at;
    }
    if (due <= now) {
        // Work is already due (a minute to catch up): do not wait at all.
        next_due_ms = os_mono_ms();
        scheduled_for = 0;
        return;
    }
    if (due > INT32_MAX)
        due = INT32_MAX;
    if ((int32_t)due == scheduled_for && next_due_ms != 0)
        return;
    scheduled_for = (int32_t)due;
    next_due_ms = os_mono_ms_at((int32_t)due);
}

// Takes the signals recorded since the last pass.
static void kernel_signals(void)
{
    for (int sig = signals_take(); sig != 0; sig = signals_take()) {
        if (signals_is_hangup(sig)) {
            line_mark_lost();
            if (od_control.baud == 0)
                local_hangup = 1;
        } else if (signals_is_ending(sig)) {
            session_end_by_signal(sig);
        }
    }
}

// Hands one character to the chat while it runs, else to the input buffer.
static void kernel_deliver(uint8_t ch, od_flag local)
{
    if (chat_active)
        chat_add(ch, local);
    else
        add_to_buffer(ch, local);
}

// Runs the sysop's shell and keeps its time off the caller's clock.
static void kernel_shell(void)
{
    int32_t before = os_now();
    kernel_shell_run();
    int32_t after = os_now();
    if (after > before)
        next_minute += after - before;
    last_activity = after;
    pass_outlived = 1;
}

// Runs a chat; its own loop runs normal passes, so the guard is lifted.
static void kernel_chat(void)
{
    kernal_active = 0;
    od_chat();
    kernal_active = 1;
    pass_outlived = 1;
}

// Whether the key buffer has room for what the caller's next byte may give:
// two keys while a sequence is begun (a held Escape, then the byte), else one.
static int kernel_input_fits(void)
{
    return input_room() >= (remote_keys_held(&input_remote) ? 2 : 1);
}

// Step 9: the caller's bytes, their escape sequences taken out (input.h,
// remote_keys.h). A sequence begun and not ended is settled once the caller
// has sent nothing for KERNEL_ESC_MS, which the pass's answer names (so the
// wait wakes for it). No more is taken than the key buffer has room for, so
// that no key is dropped; the rest waits in the line, which then holds the
// caller back.
static void kernel_remote_input(int32_t now)
{
    int unlimited = chat_active || !od_control.od_user_keyboard_on;
    int took = 0;
    for (int taken = 0;
         taken < KERNEL_INPUT_PER_PASS && (unlimited || kernel_input_fits()) && _com_inbound() > 0; taken++) {
        int ch = _com_getchar();
        if (ch < 0)
            break;
        took = 1;
        last_activity = now;
        uint8_t keys[2];
        int n = remote_keys_feed(&input_remote, (uint8_t)ch, keys);
        for (int i = 0; i < n && od_control.od_user_keyboard_on; i++)
            kernel_deliver(keys[i], 0);
    }
    if (!remote_keys_held(&input_remote)) {
        remote_esc_ms = 0;
        return;
    }
    // Bytes still waiting (more than a pass takes) are the caller still
    // sending: the pause starts again, so the deadline is never one gone by.
    int64_t ms = os_mono_ms_recent();
    if (took || remote_esc_ms == 0 || _com_inbound() > 0) {
        remote_esc_ms = ms + KERNEL_ESC_MS;
        return;
    }
    if (ms < remote_esc_ms)
        return;
    remote_esc_ms = 0;
    uint8_t key;
    if (remote_keys_pause(&input_remote, &key) && od_control.od_user_keyboard_on)
        kernel_deliver(key, 0);
}

// Step 7: the sysop's keys. Returns 1 after a key that stops the loop (keys
// may still be waiting for the next pass), else 0.
static int kernel_local_keys(int32_t now)
{
    while (kernel_keys->waiting()) {
        uint16_t key = kernel_keys->get();
        if (key == 0)
            continue;
        last_activity = now;
        if (key == od_control.key_hangup) {
            kernel_end(END_SYSOP_HANGUP);
            return 0;
        } else if (key == od_control.key_drop2bbs) {
            kernel_end(END_DROP_TO_BBS);
            return 0;
        } else if (key == od_control.key_dosshell) {
            if (kernel_keys->present()) {
                kernel_shell();
                // The pass's now is older than the shell's return: the
                // keys typed after it are the next pass's.
                return 0;
            }
        } else if (key == od_control.key_chat) {
            if (chat_active) {
                chat_stop();
            } else if (kernel_keys->present()) {
                kernel_chat();
                return 0;
            }
        } else if (key == KEY_SYSOP_NEXT) {
            od_control.sysop_next = !od_control.sysop_next;
            return 1;
        } else if (key == KEY_ESCAPE && chat_active) {
            chat_stop();
        } else if (key == od_control.key_lockout) {
            od_control.user_security = 0;
            kernel_end(END_SYSOP_HANGUP);
            return 0;
        } else if (key == KEY_KEYBOARD_OFF) {
            od_control.od_user_keyboard_on = !od_control.od_user_keyboard_on;
            return 1;
        } else if (key == od_control.key_moretime) {
            if (od_control.user_timelimit < 1440)
                od_control.user_timelimit++;
            return 1;
        } else if (key == od_control.key_lesstime) {
            if (od_control.user_timelimit > 0)
                od_control.user_timelimit--;
            return 1;
        } else if (statusline_key(key)) {
            continue;  // the page key has drawn its page
        } else if (key & 0xFF) {
            kernel_deliver((uint8_t)(key & 0xFF), 1);
        }
    }
    return 0;
}

void od_kernel(void)
{
    if (!inited) {
        // Once a session has run and ended, nothing starts another.
        if (timers_started)
            return;
        od_init();
    }
    // Until session start has opened the line and started the timers (the
    // configuration reader's output, say) there is nothing to supervise.
    if (!timers_started || !inited)
        return;
    if (kernal_active)
        return;
    kernal_active = 1;
    pass_outlived = 0;

    int32_t now = os_now();
    kernel_signals();

    // Carrier.
    if ((od_control.baud != 0 && !_com_carrier()) || local_hangup) {
        kernel_end(END_CARRIER_LOST);
        kernal_active = 0;
        return;
    }

    // Inactivity setting.
    if (od_control.od_inactivity != last_inactivity_setting) {
        if (last_inactivity_setting == 0)
            last_activity = now;
        last_inactivity_setting = od_control.od_inactivity;
    }

    // Inactivity.
    int64_t deadline = (int64_t)last_activity + inactivity_limit();
    if (deadline < now) {
        if (od_control.od_inactivity != 0) {
            kernel_end(END_INACTIVITY);
            kernal_active = 0;
            return;
        }
    } else if (deadline < (int64_t)now + od_control.od_inactive_warning) {
        if (!warned && od_control.od_inactivity != 0) {
            if (od_control.od_inactivity_warning)
                od_disp_str(od_control.od_inactivity_warning);
            warned = 1;
        }
    } else {
        warned = 0;
    }

    // Minute count; a running chat is not charged.
    if (chat_active) {
        next_minute = now + 60;
    } else if (now >= next_minute) {
        next_minute += 60;
        if (od_control.user_timelimit > INT16_MIN)
            od_control.user_timelimit--;
        if (od_control.user_timelimit <= 3 && od_control.od_time_warning) {
            kernel_format_warning(kernel_time_warning, sizeof kernel_time_warning, od_control.od_time_warning,
                                  od_control.user_timelimit);
            od_disp_str(kernel_time_warning);
        }
    }

    // The console socket, which the wait serves too: a node that prints
    // without waiting still answers a list and lets a console attach.
    if (console_server_listening()) {
        int64_t ms = os_mono_ms_recent();
        if (ms >= serve_next_ms || ms < serve_next_ms - KERNEL_SERVE_MS) {
            serve_next_ms = ms + KERNEL_SERVE_MS;
            console_server_serve();
        }
    }

    // Local keyboard.
    int keys_left = kernel_local_keys(now) && kernel_keys->waiting();
    if (!inited) {
        kernal_active = 0;
        return;
    }
    // A chat or a shell took its time inside this pass: what follows (the
    // caller's bytes typed meanwhile, the next redraw) happens now, not when
    // the pass began, or the idle period would start before the shell did.
    if (pass_outlived)
        now = os_now();

    // Status line: at every pass, so it follows what it shows (a change the
    // door made behind the pass's back too); an unchanged line costs a compare.
    // It shows no clock, only the minutes left, which change with the minute
    // count above: the wait never wakes for the line itself.
    statusline_redraw();

    // A console, local or attached, follows output that runs long without a
    // wait (a Nonstop listing of the whole list), ten times a second at most.
    if (console_active()) {
        int64_t ms = os_mono_ms_recent();
        if (ms >= console_next_ms) {
            console_next_ms = ms + KERNEL_CONSOLE_MS;
            console_refresh();
        }
    }

    // Remote input.
    if (od_control.baud != 0)
        kernel_remote_input(now);

    // Time limit.
    if (od_control.user_timelimit <= 0) {
        kernel_end(END_TIME_USED);
        kernal_active = 0;
        return;
    }

    _last_kernel = os_ticks_recent();
    if (pass_outlived || keys_left) {
        // After a chat or shell, or with sysop keys left waiting behind one
        // that stops the loop (already read from the terminal, so the wait
        // would not see them): the next pass, at once.
        next_due_ms = os_mono_ms();
        scheduled_for = 0;
    } else {
        kernel_schedule(now);
    }
    kernal_active = 0;
}

// When the pass next has work: the schedule's moment, or sooner the end of
// the caller's pause inside an escape sequence; 0 none.
static int64_t kernel_due(void)
{
    if (remote_esc_ms > 0 && (next_due_ms == 0 || remote_esc_ms < next_due_ms))
        return remote_esc_ms;
    return next_due_ms;
}

int64_t kernel_pass(void)
{
    if (kernal_active)
        return kernel_due();  // nested: the running pass names the period
    od_kernel();
    int64_t due = kernel_due();
    if (timers_started && inited) {
        // A running session: output calls run no pass for the next few
        // milliseconds, nor past the moment work is due.
        int64_t now = os_mono_ms_recent();
        pass_quiet_from = now;
        pass_quiet_until = now + KERNEL_QUIET_MS;
        if (due > 0 && due < pass_quiet_until)
            pass_quiet_until = due;
    }
    return due;
}
