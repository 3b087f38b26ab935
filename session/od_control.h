// The session record: one global record of the running session, shared by the
// door, the configuration and drop-file code, the supervision pass and the
// platform. Defined once in od_control.cpp; every field is zero at load.
// Field order, kinds and widths are fixed: a "text n" is an array of n bytes
// holding a NUL-terminated CP437 text of at most n - 1 characters, so that every
// cut of a text behaves the same everywhere. Flags are signed bytes, 0 false.
#pragma once

#include <cstdint>

typedef int8_t od_flag;  // 0 false, any other value true

#define OD_CFG_TEXT_COUNT 47
#define OD_CFG_LINES_COUNT 25
#define OD_COLOUR_NAMES_COUNT 12
#define OD_CFG_WORD_SIZE 33

// Format codes: which drop file the session came from, held in od_info_type
// (a signed byte; these are its values). The write-back goes by them, and a
// door may read them to learn what the BBS gave.
enum od_info_code : int8_t {
    OD_INFO_DORINFO = 0,          // DORINFOx.DEF
    OD_INFO_EXITINFO = 1,         // EXITINFO.BBS of 452 to 476 bytes
    OD_INFO_EXITINFO_EXT = 2,     // EXITINFO.BBS of 1493 to 2362 bytes: the record and its extension
    OD_INFO_CHAIN = 3,            // CHAIN.TXT
    OD_INFO_SFDOORS = 4,          // SFDOORS.DAT
    OD_INFO_CALLINFO = 5,         // CALLINFO.BBS
    OD_INFO_DOORSYS_PART = 6,     // the long DOOR.SYS (a COM line first), read to line 31 but not to 52
    OD_INFO_DOORSYS_SHORT = 7,    // DOOR.SYS in the five-line form
    OD_INFO_EXITINFO_MENU = 8,    // EXITINFO.BBS of 477 to 1492 bytes, with the menu stack
    OD_INFO_CUSTOM = 9,           // the custom drop file the configuration describes
    OD_INFO_DOORSYS_FULL = 10,    // DOOR.SYS with all 52 lines
    OD_INFO_EXITINFO_LARGE = 11,  // EXITINFO.BBS of 2363 bytes or more
    OD_INFO_DOOR32 = 12,          // DOOR32.SYS
    OD_INFO_LOCAL = 100,          // none: a local session
};

struct od_control_t {
    // --- where the drop file is, the line and its hardware
    char info_path[60];          // directory of the drop file, or its full name ("BBSDir")
    uint32_t baud;               // connection speed in bps; 0 = local session, no line
    int16_t od_com_address;      // serial port I/O address (stored, no effect on Linux)
    uint8_t od_com_irq;          // serial port IRQ (stored, no effect on Linux)
    uint16_t od_com_rx_buf;      // receive buffer size; 0 = 4096
    uint16_t od_com_tx_buf;      // transmit buffer size; 0 = 1024
    int8_t od_com_fifo_trigger;  // 16550 FIFO trigger level (no effect on Linux)
    od_flag od_com_no_fifo;      // do not use the FIFO (no effect on Linux)
    od_flag od_no_fossil;        // do not use a FOSSIL driver (no effect on Linux)
    int8_t port;                 // serial port: 0 COM1, 1 COM2; -1 none
    int32_t od_line_handle;      // DOOR32.SYS line 2: the caller's connection descriptor; 0 or -1 none
    int8_t od_line_type;         // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet; -1 no number

    // --- the BBS
    char system_name[40];         // the BBS's name
    char sysop_name[40];          // the sysop's name
    int32_t system_calls;         // calls to the BBS (carried)
    char system_last_caller[36];  // the BBS's previous caller (carried)
    char timelog_start_date[9];   // start of the BBS's time log (carried)
    int16_t timelog_busyperhour[24];
    int16_t timelog_busyperday[7];

    // --- the caller
    char user_name[36];      // the caller's name
    char user_location[26];  // the caller's town
    char user_password[16];  // carried from the drop file to its write-back
    char user_dataphone[16];
    char user_homephone[16];
    char user_lasttime[6];     // time of the last call, as the drop file gives it
    char user_lastdate[9];     // date of the last call, as the drop file gives it
    int8_t user_attribute;     // bit 1 screen clearing, bit 2 page pausing, bit 3 ANSI
    uint8_t user_flags[4];     // carried
    uint32_t user_net_credit;  // carried
    uint32_t user_pending;     // carried
    uint16_t user_messages;    // messages the caller has written
    uint32_t user_lastread;    // carried
    uint16_t user_security;    // security level; the lock-out key sets 0
    uint32_t user_numcalls;
    uint32_t user_uploads;
    uint32_t user_downloads;
    uint32_t user_upk;
    uint32_t user_downk;
    uint32_t user_todayk;
    uint16_t user_time_used;      // minutes used today
    uint16_t user_screen_length;  // rows of the caller's screen
    int8_t user_last_pwdchange;   // carried
    int8_t user_attrib2;          // carried; bit 1 means AVATAR
    uint16_t user_group;          // carried
    int8_t event_status;          // the BBS's next event, carried
    char event_starttime[6];
    uint8_t event_errorlevel;
    int8_t event_days;
    int8_t event_force;
    char event_last_run[9];
    od_flag user_netmailentered;       // carried
    od_flag user_echomailentered;      // carried
    char user_logintime[6];            // time of this call's login, as the drop file gives it
    char user_logindate[9];            // date of this call's login
    int16_t user_timelimit;            // minutes the caller has left
    int32_t user_loginsec;             // carried
    int32_t user_credit;               // carried
    uint16_t user_num;                 // record number in the BBS's user file
    int16_t user_readthru;             // carried
    int16_t user_numpages;             // carried
    int16_t user_downlimit;            // carried
    char user_timeofcreation[6];       // carried
    char user_logonpassword[16];       // carried
    od_flag user_wantchat;             // the caller asked for a chat
    od_flag user_ansi;                 // the caller's terminal understands ANSI
    int16_t user_deducted_time;        // carried
    char user_menustack[50][9];        // the BBS's menu stack, carried
    int8_t user_menustackpointer;      // entries in the menu stack
    char user_handle[36];              // the caller's alias
    char user_comment[81];             // sysop's comment on the caller
    char user_firstcall[9];            // carried
    uint8_t user_combinedrecord[200];  // carried
    char user_birthday[9];
    char user_subdate[9];
    uint8_t user_screenwidth;   // carried
    uint8_t user_language;      // carried
    uint8_t user_date_format;   // carried
    char user_forward_to[36];   // carried
    od_flag user_error_free;    // the connection uses error correction
    od_flag sysop_next;         // the sysop reserved the next call
    od_flag user_emsi_session;  // carried
    char user_emsi_crtdef[41];
    char user_emsi_protocols[41];
    char user_emsi_capabilities[41];
    char user_emsi_requests[41];
    char user_emsi_software[41];
    uint8_t user_hold_attr1;           // carried
    uint8_t user_hold_attr2;           // carried
    uint8_t user_hold_len;             // carried
    char user_reasonforchat[78];       // the caller's reason for a chat request
    char user_callsign[12];            // the caller's call sign
    uint16_t user_msg_area;            // current message area
    uint16_t user_file_area;           // current file area
    int8_t user_protocol;              // carried
    uint16_t user_file_group;          // carried
    uint8_t user_last_birthday_check;  // carried
    int8_t user_sex;                   // one character
    uint32_t user_xi_record;           // carried
    uint16_t user_msg_group;           // carried
    od_flag user_avatar;               // the caller's terminal understands AVATAR
    char user_org[51];                 // carried
    char user_address[3][51];          // carried
    int32_t user_pwd_crc;              // carried
    int32_t user_logon_pwd_crc;        // carried
    char user_last_cost_menu[9];       // carried
    uint16_t user_menu_cost;           // carried
    od_flag user_rip;                  // the caller's terminal understands RIP graphics

    // --- the session
    int8_t od_info_type;           // format code of the drop file in use (od_info_code)
    od_flag od_extended_info;      // an EXITINFO.BBS record was read and is written back
    uint16_t od_node;              // node number
    od_flag od_ra_info;            // the EXITINFO.BBS record was one of the two larger kinds
    od_flag od_always_clear;       // clear the screen even when the caller turned clearing off
    od_flag od_force_local;        // run a local session without a drop file ("LocalMode")
    int16_t od_error;              // last platform failure: 2 no colour terminal, 4 file not found
    od_flag od_logfile_disable;    // "DisableLogging"; read by nothing
    char od_logfile_name[80];      // "LogFileName"; read by nothing
    uint16_t od_maxtime;           // cap on the caller's minutes in the door; 0 none
    int16_t od_maxtime_deduction;  // minutes the cap withheld
    int8_t od_okaytopage;          // sysop paging settings; read by nothing
    int16_t od_pagestartmin;
    int16_t od_pageendmin;
    od_flag od_page_pausing;      // screen files pause at each screenful
    od_flag od_user_keyboard_on;  // keys from the caller are taken
    int16_t od_cur_attrib;        // current text attribute; -1 none sent yet
    uint8_t od_box_chars[8];      // box-drawing characters of the local windows

    // --- word tables and configuration hooks
    char od_cfg_text[OD_CFG_TEXT_COUNT][OD_CFG_WORD_SIZE];     // configuration keywords by index
    char od_cfg_lines[OD_CFG_LINES_COUNT][OD_CFG_WORD_SIZE];   // custom drop file line types
    void (*od_config_file)(void);                              // the configuration reader
    const char *od_config_filename;                            // name of the configuration file
    void (*od_config_function)(char *keyword, char *options);  // hook for unknown keywords
    int8_t od_colour_char;       // in-band colour character of formatted output ('@')
    int8_t od_colour_delimiter;  // delimiter of colour descriptions ('`')
    char od_colour_names[OD_COLOUR_NAMES_COUNT][OD_CFG_WORD_SIZE];  // colour words by index

    // --- platform behaviour
    od_flag od_clear_on_exit;     // clear the local screen at the end
    od_flag od_default_rip_win;   // keep the RIP text window when clearing
    od_flag od_full_colour;       // send every colour command, changed or not
    uint16_t od_in_buf_size;      // size of the input buffers; 0 = 256
    int16_t od_inactivity;        // inactivity limit in seconds; 0 none
    int16_t od_inactive_warning;  // seconds before that limit at which the caller is warned
    od_flag od_list_pause;        // the caller may pause a screen file
    od_flag od_list_stop;         // the caller may stop a screen file
    od_flag od_no_ra_codes;       // screen texts go to the caller unchanged
    int8_t od_page_len;           // sysop paging duration; read by nothing
    od_flag od_status_on;         // the local status line is shown
    od_flag od_swapping_disable;  // shell settings (no meaning on Linux)
    od_flag od_swapping_noems;
    char od_swapping_path[80];
    void (*od_before_exit)(void);  // called first by the exit path

    // --- the sysop's keys, as BIOS keyboard words
    uint16_t key_chat;
    uint16_t key_dosshell;
    uint16_t key_drop2bbs;
    uint16_t key_hangup;
    uint16_t key_lesstime;
    uint16_t key_lockout;
    uint16_t key_moretime;

    // --- texts shown by the platform, the supervision and the exit path
    const char *od_hanging_up;  // shown locally while the line is hung up
    const char *od_help_text;   // the status line's help page
    const char *od_inactivity_timeout;
    const char *od_inactivity_warning;
    const char *od_no_time;
    const char *od_time_warning;  // format with one %d

    // --- colours
    int8_t od_chat_colour1;      // sysop's side of the chat
    int8_t od_chat_colour2;      // caller's side of the chat
    int8_t od_list_comment_col;  // set by configuration; read by nothing
    int8_t od_list_name_col;
    int8_t od_list_offline_col;
    int8_t od_list_size_col;
    int8_t od_list_title_col;
    int8_t od_continue_col;    // colour of the screen-file pause prompt
    int8_t od_menu_title_col;  // set by configuration; read by nothing
    int8_t od_menu_border_col;
    int8_t od_menu_text_col;
    int8_t od_menu_key_col;
    int8_t od_menu_highlight_col;
    int8_t od_menu_highkey_col;
};

extern od_control_t od_control;
