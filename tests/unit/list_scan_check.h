// Runs a search's scan over a list two ways and gives both transcripts: with
// list_next_hit, as search_scan runs it, and with list_read_line and the line
// test on every line, the reader the searches are defined by. A state hit is
// followed by its section as search_scan walks it (list_read_line up to a
// separator), and each hit as list_put_shown writes it for the caller against
// display_results' bytes. The list reaches the reader from a regular file,
// or from a socket that hands it over in pieces of given sizes, so that the
// reader's buffer ends anywhere. Also the whole-list view's runs of lines taken at
// once against the line reader (listing). Shared by the differential tests and
// the fuzzers.
#pragma once

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "door/ostrel.h"
#include "platform/term/screen.h"

namespace list_scan_check
{

enum kind { NAME, STATE, PHONE };

inline int (*test_of(kind k))(const char *, int, const char *, int)
{
    return k == NAME ? list_name_hit : k == STATE ? list_state_hit : list_phone_hit;
}

// An open descriptor that reads as bytes: a regular file when pieces is empty,
// else a socket whose reads return the pieces in turn (the rest as one).
struct list_source {
    int fd = -1;
    std::thread writer;

    list_source(const std::string &bytes, const std::vector<size_t> &pieces)
    {
        if (pieces.empty()) {
            fd = memfd_create("list", 0);
            if (fd >= 0 &&
                (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size() ||
                 lseek(fd, 0, SEEK_SET) != 0)) {
                close(fd);
                fd = -1;
            }
            return;
        }
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        fd = sv[0];
        writer = std::thread([bytes, pieces, out = sv[1]] {
            size_t at = 0;
            for (size_t i = 0; at < bytes.size(); ++i) {
                size_t n = i < pieces.size() && pieces[i] > 0 ? pieces[i] : bytes.size() - at;
                if (n > bytes.size() - at)
                    n = bytes.size() - at;
                if (n > LIST_BUF_SIZE)
                    n = LIST_BUF_SIZE;
                if (send(out, bytes.data() + at, n, MSG_NOSIGNAL) != (ssize_t)n)
                    break;
                at += n;
            }
            close(out);
        });
    }
    ~list_source()
    {
        if (fd >= 0)
            close(fd);
        if (writer.joinable())
            writer.join();
    }
};

// A hit as display_results shows it in Nonstop, when list_put_shown is to
// take it: a line with its line feed, and with no colour code character
// once a NUL is shown as a blank. "P" and the bytes, else "H" and the line.
inline std::string shown_hit(const char *line, int n)
{
    std::string text(line, (size_t)n);
    for (char &c : text)
        c = c ? c : ' ';
    if (text.back() != '\n' || text.find_first_of("`@") != std::string::npos)
        return "H" + std::string(line, (size_t)n);
    return "P\r" + text + "\r";
}

// What a scan showed: each line with a mark of why (H a hit, P one that
// list_put_shown takes, S a line of a state's section), then E and what a
// further read returns.
inline std::string scan(const std::string &bytes, const std::vector<size_t> &pieces, kind k,
                        const std::string &typed, bool fast, int stop_after = -1)
{
    static list_file lf;
    list_source src(bytes, pieces);
    if (src.fd < 0)
        return "no source";
    list_attach(&lf, src.fd);
    char text[LIST_SEARCH_MAX + 1];
    int tlen = (int)(typed.size() < LIST_SEARCH_MAX ? typed.size() : LIST_SEARCH_MAX);
    list_lower(text, typed.data(), (size_t)tlen);
    text[tlen] = '\0';
    int (*test)(const char *, int, const char *, int) = test_of(k);

    std::string out;
    char line[LIST_LINE_SIZE], scratch[LIST_LINE_SIZE], put[LIST_SHOWN_ROOM];
    for (int shown = 0; stop_after < 0 || shown < stop_after; ++shown) {
        int n;
        if (fast) {
            const char *at;
            n = list_next_hit(&lf, test, text, tlen, &at, scratch);
            if (n < 0)
                break;
            size_t taken = list_put_shown(&lf, at, n, '`', '@', put);
            list_line_copy(&lf, at, n, line);
            out += taken ? "P" + std::string(put, taken) : "H" + std::string(line, (size_t)n);
        } else {
            while ((n = list_read_line(&lf, line)) >= 0 && !test(line, n, text, tlen)) {
            }
            if (n < 0)
                break;
            out += shown_hit(line, n);
        }
        if (k == STATE) {
            // The section: its first line whatever it is, then up to a separator.
            for (int i = 0; (n = list_read_line(&lf, line)) >= 0; ++i) {
                out += "S" + std::string(line, (size_t)n);
                if (i > 0 && list_is_separator(line, n))
                    break;
            }
        }
    }
    out += "E" + std::to_string(list_read_line(&lf, line));
    list_close(&lf);
    return out;
}

// The whole list as display_all shows it in Nonstop, a CR, the line and a CR
// for each line read (a NUL shown as a blank), and the local screen s it
// leaves: with fast set, runs of ordinary lines taken by list_take_shown, of
// which s gets only the last SCREEN_ROWS * 2 (list_shown_again), the rest read
// with list_read_line; else every line read with list_read_line and drawn.
// avoid_a and avoid_b are the colour code characters; a line that holds one
// is shown the long way either way.
inline std::string listing(const std::string &bytes, const std::vector<size_t> &pieces, bool fast,
                           unsigned char avoid_a, unsigned char avoid_b, screen *s)
{
    static list_file lf;
    list_source src(bytes, pieces);
    if (src.fd < 0)
        return "no source";
    list_attach(&lf, src.fd);
    std::string out;
    static char piece[8192];
    char line[LIST_LINE_SIZE];
    for (;;) {
        if (fast) {
            size_t from = lf.pos;
            int lines = 0;
            size_t n = list_take_shown(&lf, avoid_a, avoid_b, piece, sizeof piece, &lines);
            if (n > 0) {
                out.append(piece, n);
                size_t again = list_shown_again(&lf, from, lf.pos, SCREEN_ROWS * 2, piece);
                screen_write(s, piece, (int)again);
                continue;
            }
        }
        int n = list_read_line(&lf, line);
        if (n < 0)
            break;
        for (int i = 0; i < n; ++i)
            line[i] = line[i] ? line[i] : ' ';
        std::string shown = "\r" + std::string(line, (size_t)n) + "\r";
        out += shown;
        screen_write(s, shown.data(), (int)shown.size());
    }
    list_close(&lf);
    return out;
}

}  // namespace list_scan_check
