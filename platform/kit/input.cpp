// The input buffer that the caller's and the sysop's keys share, and the door
// kit's input calls on it: od_get_key, od_get_answer, od_input_str and
// od_clear_keybuffer. Bytes from the caller are cleaned as they come in (one
// Enter for CR LF or CR NUL, DEL as Backspace), after the supervision pass has
// taken their escape sequences out (input_remote, remote_keys.h); the pass
// fills the buffer (no more than it has room for), and every call here runs
// one as the door relies on it, on time (kernel_hook.h) when a key already
// waits.
#include "platform/kit/input.h"

#include "platform/kit/chat.h"
#include "platform/kernel_hook.h"
#include "platform/line/line.h"
#include "platform/kit/output.h"
#include "platform/wait.h"
#include "session/od_control.h"

#define INPUT_MAX 65536

static uint8_t in_buf[INPUT_MAX];
static int in_head, in_len;
static int in_cap;           // 0 until the buffer is sized
static int remote_after_cr;  // the caller's last byte was a CR

remote_keys input_remote;

static void (*prompt_redraw)(void);  // the door's prompt, shown again after a chat or shell
static unsigned prompt_seen;         // chat_returns when it was last shown
static const char *typed_text;       // od_input_str's text so far, while it runs
static int typed_len;

static int input_cap(void)
{
    if (in_cap == 0)
        in_cap = od_control.od_in_buf_size ? od_control.od_in_buf_size : 256;
    return in_cap;
}

void input_init(uint16_t size)
{
    in_cap = size ? size : 256;
    in_head = in_len = 0;
    remote_after_cr = 0;
    remote_keys_reset(&input_remote);
}

void add_to_buffer(uint8_t ch, od_flag local)
{
    if (!local) {
        // A terminal sends Enter as CR, CR LF or CR NUL: one key.
        int after_cr = remote_after_cr;
        remote_after_cr = ch == '\r';
        if (after_cr && (ch == '\n' || ch == 0))
            return;
        if (ch == 0x7F)
            ch = 0x08;
    }
    int cap = input_cap();
    if (in_len >= cap)
        return;
    in_buf[(in_head + in_len) % cap] = ch;
    in_len++;
}

int input_waiting(void)
{
    return in_len;
}

int input_room(void)
{
    return input_cap() - in_len;
}

int input_peek(void)
{
    return in_len ? in_buf[in_head] : -1;
}

int input_at(int i)
{
    if (i < 0 || i >= in_len)
        return -1;
    return in_buf[(in_head + i) % input_cap()];
}

// Takes the next key; the buffer must not be empty.
static uint8_t input_take(void)
{
    uint8_t ch = in_buf[in_head];
    in_head = (in_head + 1) % input_cap();
    in_len--;
    return ch;
}

void od_set_prompt_redraw(void (*redraw)(void))
{
    prompt_redraw = redraw;
    prompt_seen = chat_returns;
    typed_text = nullptr;  // an od_input_str left by an end of the session is over
}

// Shows the door's prompt again, and what has been typed at it, when a chat or
// shell has ended since it was shown.
static void input_redraw(void)
{
    if (prompt_seen == chat_returns)
        return;
    prompt_seen = chat_returns;
    if (!prompt_redraw)
        return;
    prompt_redraw();
    if (typed_text && typed_len > 0)
        od_disp(typed_text, (uint16_t)typed_len, 1);
}

// od_get_key; redraw: a wait shows the door's prompt again after a chat.
static uint8_t input_get(od_flag wait, int redraw)
{
    // A call that may wait runs a pass first, so that nothing the line or the
    // console has already given is left behind the wait; one that finds a key
    // waiting (a caller who types ahead) and a key check that does not wait
    // (once a line in a listing) run one on time (kernel_hook.h).
    if (wait && in_len == 0)
        platform_run_kernel();
    else
        platform_check_kernel();
    for (;;) {
        if (redraw)
            input_redraw();
        if (in_len)
            return input_take();
        if (!wait)
            return 0;
        wait_for_event(-1);
        platform_run_kernel();
    }
}

uint8_t od_get_key(od_flag wait)
{
    return input_get(wait, wait);
}

uint8_t input_wait_key(void)
{
    return input_get(1, 0);
}

// ASCII lower case; other bytes unchanged.
static int fold(int ch)
{
    return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch;
}

char od_get_answer(const char *keys)
{
    if (!keys || !*keys)
        return 0;
    for (;;) {
        int ch = fold(od_get_key(1));
        for (const char *k = keys; *k; k++)
            if (fold((uint8_t)*k) == ch)
                return *k;
    }
}

void od_input_str(char *buf, int max_len, uint8_t min_ch, uint8_t max_ch)
{
    if (!buf)
        return;
    if (max_len < 0)
        max_len = 0;
    int len = 0;
    typed_text = buf;
    typed_len = 0;
    for (;;) {
        uint8_t ch = od_get_key(1);
        if (ch == '\r')
            break;
        if (ch == 0x08) {
            if (len > 0) {
                len--;
                od_disp_str("\b \b");
            }
        } else if (ch >= min_ch && ch <= max_ch && len < max_len) {
            buf[len++] = (char)ch;
            od_putch((char)ch);
        }
        typed_len = len;
    }
    typed_text = nullptr;
    buf[len] = '\0';
    od_disp_str("\n\r");
}

void od_clear_keybuffer(void)
{
    in_head = in_len = 0;
    line_discard_input();
    remote_keys_reset(&input_remote);  // the rest of a begun sequence went with the line's bytes
    platform_run_kernel();
}
