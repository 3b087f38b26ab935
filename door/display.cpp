// The choice among the built-in versions of a screen: RIP, AVATAR, ANSI or
// plain text, by what the drop file says the caller's terminal understands.
// Sending a sysop's screen file instead is the platform's od_send_file.
#include "door/ostrel.h"

#include <cstring>

#include "platform/kit/output.h"

// Sends a text to the caller only, in pieces od_disp can take.
static void display_remote_only(const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        uint16_t piece = left > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)left;
        od_disp(text, piece, FALSE);
        text += piece;
        left -= piece;
    }
}

void DisplayImbedded(const char *pszAscii, const char *pszAnsi, const char *pszAvatar, const char *pszRip)
{
    if (pszRip && od_control.user_rip) {
        // The caller gets the RIP screen; the local screen shows a text form.
        display_remote_only(pszRip);
        const char *local = pszAvatar ? pszAvatar : pszAnsi ? pszAnsi : pszAscii;
        if (local)
            od_disp_emu(local, FALSE);
        return;
    }
    const char *shown = nullptr;
    if (pszAvatar && od_control.user_avatar)
        shown = pszAvatar;
    else if (pszAnsi && od_control.user_ansi)
        shown = pszAnsi;
    else if (pszAscii)
        shown = pszAscii;
    if (shown)
        od_disp_emu(shown, TRUE);
}
