// The telnet state of the socket line, driven with byte strings as a caller's
// telnet client sends them: the server's offer and the answers to what the
// caller asks (once, never a loop), data without commands, the end-of-line
// pairs, the window size and terminal type the caller reports, escaped output
// (in runs, as byte by byte) and the bound on answers a caller asks for without reading them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/line/telnet.h"

namespace
{

using bytes = std::string;

#define IAC "\xff"
#define WILL "\xfb"
#define WONT "\xfc"
#define DO "\xfd"
#define DONT "\xfe"
#define SB "\xfa"
#define SE "\xf0"
#define BINARY "\x00"
#define ECHO_ "\x01"
#define SGA "\x03"
#define TTYPE "\x18"
#define NAWS "\x1f"

// The server's offer, in the order it is sent.
const bytes offer =
    bytes(IAC WILL ECHO_ IAC WILL SGA IAC WILL) + '\0' + IAC DO + '\0' + IAC DO NAWS IAC DO TTYPE;
const bytes ttype_send = IAC SB TTYPE "\x01" IAC SE;

// The caller's TTYPE IS name.
bytes ttype_is(const bytes &name)
{
    return bytes(IAC SB TTYPE) + '\0' + name + IAC SE;
}

// One line's telnet state and the caller's view of it.
struct line {
    telnet_line *t;
    explicit line(int offer) : t(telnet_line_new(offer)) {}
    ~line() { telnet_line_free(t); }
    line(const line &) = delete;
    line &operator=(const line &) = delete;

    // The caller's bytes in; the data the door gets. The data buffer is
    // exactly as long as the input, so a longer result is caught.
    bytes recv(const bytes &in)
    {
        std::vector<uint8_t> data(in.size() + 1, 0xEE);
        size_t n = telnet_line_recv(t, (const uint8_t *)in.data(), in.size(), data.data());
        EXPECT_LE(n, in.size());
        EXPECT_EQ(data[in.size()], 0xEE) << "written past the data buffer";
        return bytes((const char *)data.data(), n);
    }
    void send(const bytes &s) { telnet_line_send(t, (const uint8_t *)s.data(), s.size()); }
    // Everything queued for the caller, taken.
    bytes out()
    {
        size_t n = 0;
        const uint8_t *p = telnet_line_out(t, &n);
        bytes s(p ? (const char *)p : "", n);
        telnet_line_out_done(t, n);
        return s;
    }
};

TEST(Telnet, OfferIsSentOnceAndAnswerModeStartsNothing)
{
    line server(1);
    ASSERT_NE(server.t, nullptr);
    EXPECT_EQ(server.out(), offer);
    EXPECT_EQ(server.out(), "");

    line inherited(0);
    EXPECT_EQ(inherited.out(), "");
    EXPECT_EQ(inherited.recv("hello"), "hello");
    EXPECT_EQ(inherited.out(), "");
    EXPECT_STREQ(telnet_line_termtype(inherited.t), "");
    EXPECT_EQ(telnet_line_type_known(inherited.t), 0);
    EXPECT_EQ(telnet_line_cols(inherited.t), 0);
    EXPECT_EQ(telnet_line_rows(inherited.t), 0);
}

TEST(Telnet, CallerAgreesToTheOfferAndTheTypeIsAsked)
{
    line s(1);
    s.out();
    // A client agrees to all of it, some of it twice over as clients do.
    bytes agree =
        bytes(IAC DO ECHO_ IAC DO SGA IAC DO) + '\0' + IAC WILL + '\0' + IAC WILL NAWS IAC WILL TTYPE;
    EXPECT_EQ(s.recv(agree + "hi"), "hi");
    EXPECT_EQ(s.out(), ttype_send);
    // The same answers again (a client's own offers crossing ours) change
    // nothing and are not answered: no loop.
    EXPECT_EQ(s.recv(agree + agree), "");
    EXPECT_EQ(s.out(), "");
    EXPECT_EQ(s.recv(ttype_is("ANSI")), "");
    EXPECT_STREQ(telnet_line_termtype(s.t), "ansi");
    EXPECT_EQ(telnet_line_type_known(s.t), 1);
}

TEST(Telnet, RefusedTerminalTypeIsKnownAsNone)
{
    // Refused at once, after other answers, on an inherited socket (the
    // BBS's request answered late); a later name still counts.
    const char *const cases[] = {"server", "server, after others", "inherited"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i]);
        line s(i < 2);
        s.out();
        if (i == 1) {
            EXPECT_EQ(s.recv("a" IAC DO ECHO_ IAC WILL NAWS "b"), "ab");
        }
        EXPECT_EQ(s.recv("x" IAC WONT TTYPE "y"), "xy");
        EXPECT_EQ(telnet_line_type_known(s.t), 1);
        EXPECT_STREQ(telnet_line_termtype(s.t), "");
        EXPECT_EQ(s.out(), "");  // a refusal is not answered
        s.recv(ttype_is("ansi-bbs"));
        EXPECT_STREQ(telnet_line_termtype(s.t), "ansi-bbs");
    }
}

// Answer mode: what a caller asks on an inherited socket, and the one answer
// it gets; asked again, an agreed option gets none.
struct ask_case {
    const char *name;
    bytes ask;
    bytes answer;
    bool agreed;
};

TEST(Telnet, AnswerModeAnswersByTheTableOnce)
{
    const ask_case cases[] = {
        {"DO ECHO", IAC DO ECHO_, IAC WILL ECHO_, true},
        {"DO SGA", IAC DO SGA, IAC WILL SGA, true},
        {"WILL SGA", IAC WILL SGA, IAC DO SGA, true},
        {"DO BINARY", bytes(IAC DO) + '\0', bytes(IAC WILL) + '\0', true},
        {"WILL BINARY", bytes(IAC WILL) + '\0', bytes(IAC DO) + '\0', true},
        {"WILL NAWS", IAC WILL NAWS, IAC DO NAWS, true},
        {"WILL TTYPE", IAC WILL TTYPE, IAC DO TTYPE + ttype_send, true},
        {"WILL ECHO", IAC WILL ECHO_, IAC DONT ECHO_, false},
        {"DO TTYPE", IAC DO TTYPE, IAC WONT TTYPE, false},
        {"DO NAWS", IAC DO NAWS, IAC WONT NAWS, false},
        {"DO 200", IAC DO "\xc8", IAC WONT "\xc8", false},
        {"WILL 200", IAC WILL "\xc8", IAC DONT "\xc8", false},
        {"DONT ECHO while off", IAC DONT ECHO_, "", false},
        {"WONT NAWS while off", IAC WONT NAWS, "", false},
    };
    for (const ask_case &c : cases) {
        SCOPED_TRACE(c.name);
        line s(0);
        EXPECT_EQ(s.recv("a" + c.ask + "b"), "ab");
        EXPECT_EQ(s.out(), c.answer);
        EXPECT_EQ(s.recv(c.ask), "");
        bytes again = s.out();
        if (c.agreed)
            EXPECT_EQ(again, "");
        else
            EXPECT_TRUE(again == "" || again == c.answer);
    }
}

// The caller's bytes in pieces and the data the door gets from each piece.
struct data_case {
    const char *name;
    std::vector<bytes> in;
    std::vector<bytes> data;
};

TEST(Telnet, DataHoldsNoCommandsAndOneCrPerEnter)
{
    const data_case cases[] = {
        {"plain", {"hello"}, {"hello"}},
        {"IAC IAC",
         {"a" IAC IAC "b"},
         {"a\xff"
          "b"}},
        {"IAC IAC split",
         {"a" IAC, IAC "b"},
         {"a",
          "\xff"
          "b"}},
        {"CR NUL", {bytes("a\r") + '\0' + "b"}, {"a\rb"}},
        {"CR LF", {"a\r\nb"}, {"a\rb"}},
        {"CR alone", {"a\rb"}, {"a\rb"}},
        {"CR CR LF", {"\r\r\n"}, {"\r\r"}},
        {"LF alone", {"a\nb"}, {"a\nb"}},
        {"CR then LF next call", {"a\r", "\nb"}, {"a\r", "b"}},
        {"CR then NUL next call", {"a\r", bytes(1, '\0') + "b"}, {"a\r", "b"}},
        {"CR then a key next call", {"a\r", "x"}, {"a\r", "x"}},
        {"CR, command, LF", {"\r" IAC "\xf1\n"}, {"\r"}},
        {"NOP, AYT, IP",
         {"a" IAC "\xf1" IAC "\xf6" IAC "\xf4"
          "b"},
         {"ab"}},
        {"negotiation",
         {"a" IAC DONT "\x05"
          "b"},
         {"ab"}},
        {"subnegotiation",
         {"a" IAC SB "\x27"
          "\x01"
          "USER" IAC SE "b"},
         {"ab"}},
        {"subnegotiation split", {"a" IAC SB NAWS, bytes(1, '\0') + "P", IAC, SE "b"}, {"a", "", "", "b"}},
        {"high bytes", {"\x80\xc3\xbc\xfe"}, {"\x80\xc3\xbc\xfe"}},
        // However long, a subnegotiation is no keys.
        {"long subnegotiation", {"a" IAC SB "\x27" + bytes(40000, 'x') + IAC SE "b"}, {"ab"}},
        {"long subnegotiation in pieces",
         {"a" IAC SB "\xc8" + bytes(20000, '\r'), bytes(20000, 'y') + IAC, IAC + bytes(9, 'z') + IAC SE "b"},
         {"a", "", "b"}},
    };
    for (const data_case &c : cases) {
        SCOPED_TRACE(c.name);
        line s(0);
        ASSERT_EQ(c.in.size(), c.data.size());
        for (size_t i = 0; i < c.in.size(); i++)
            EXPECT_EQ(s.recv(c.in[i]), c.data[i]) << "piece " << i;
    }
}

// The caller's bytes, however they are cut into reads, give the door the same
// data and the caller the same answers, and leave the same window size and
// terminal type: every sequence here is cut at every byte, in two and in
// single bytes.
TEST(Telnet, AnyCutOfTheCallersBytesGivesTheSameResult)
{
    const bytes stream = bytes(IAC DO ECHO_ IAC DO SGA IAC WILL) + '\0' + IAC WILL NAWS IAC WILL TTYPE +
        "ab\r\ncd\r" + '\0' + IAC IAC "e" + IAC "\xf1" IAC "\xf6" + IAC SB NAWS + '\0' + IAC IAC + '\0' +
        "\x30" IAC SE + ttype_is("VT100") + "f\r" IAC "\xf1\ng" IAC DO "\xc8" IAC WILL "\xc8" +
        IAC SB "\x27" + bytes(300, 'v') + IAC IAC + bytes(3, 'w') + IAC SE "h" +
        IAC SB TTYPE "\x01" IAC WILL SGA + "i" IAC WONT SGA IAC WONT SGA IAC DONT ECHO_ "\r";
    struct result {
        bytes data, out, type;
        int known, cols, rows;
        bool operator==(const result &) const = default;
    };
    auto run = [&](const std::vector<size_t> &cuts) {
        line s(1);
        result r;
        size_t at = 0;
        for (size_t cut : cuts) {
            r.data += s.recv(stream.substr(at, cut - at));
            at = cut;
        }
        r.data += s.recv(stream.substr(at));
        r.out = s.out();
        r.type = telnet_line_termtype(s.t);
        r.known = telnet_line_type_known(s.t);
        r.cols = telnet_line_cols(s.t);
        r.rows = telnet_line_rows(s.t);
        return r;
    };
    const result whole = run({});
    EXPECT_EQ(whole.data,
              "ab\rcd\r\xff"
              "ef\rghi\r");
    EXPECT_EQ(whole.out,
              offer + ttype_send + IAC WONT "\xc8" IAC DONT "\xc8" IAC DO SGA IAC DONT SGA IAC WONT ECHO_);
    EXPECT_EQ(whole.type, "vt100");
    EXPECT_EQ(whole.cols, 255);
    EXPECT_EQ(whole.rows, 48);
    std::vector<size_t> each;
    for (size_t cut = 1; cut < stream.size(); cut++) {
        EXPECT_TRUE(run({cut}) == whole) << "cut at " << cut;
        each.push_back(cut);
    }
    EXPECT_TRUE(run(each) == whole) << "byte by byte";
}

// An option the caller turns off is acknowledged once and may be turned on
// again; a refusal of the door's offer is not answered, and asking for it
// afterwards is agreed to as in answer mode.
TEST(Telnet, TurningAnOptionOffIsAcknowledgedOnce)
{
    struct step {
        bytes in, answer;
    };
    const step inherited[] = {
        {IAC WILL SGA, IAC DO SGA}, {IAC WONT SGA, IAC DONT SGA},   {IAC WONT SGA, ""},
        {IAC WILL SGA, IAC DO SGA}, {IAC DO ECHO_, IAC WILL ECHO_}, {IAC DONT ECHO_, IAC WONT ECHO_},
        {IAC DONT ECHO_, ""},       {IAC DO ECHO_, IAC WILL ECHO_},
    };
    line a(0);
    for (const step &st : inherited) {
        EXPECT_EQ(a.recv(st.in), "");
        EXPECT_EQ(a.out(), st.answer);
    }

    line s(1);
    s.out();
    const step offered[] = {
        {IAC DONT ECHO_ IAC WONT NAWS, ""},
        {IAC DONT ECHO_ IAC WONT NAWS, ""},
        {IAC DO ECHO_ IAC WILL NAWS, IAC WILL ECHO_ IAC DO NAWS},
        {IAC DO ECHO_ IAC WILL NAWS, ""},
    };
    for (const step &st : offered) {
        EXPECT_EQ(s.recv(st.in), "");
        EXPECT_EQ(s.out(), st.answer);
    }
}

// Two of the door's own telnet states talking to each other (a server's offer
// against one that only answers) fall quiet after a few exchanges: no answer
// starts another for ever.
TEST(Telnet, NegotiationFallsQuiet)
{
    line server(1), other(0);
    int rounds = 0;
    for (bytes to_other = server.out(); !to_other.empty() && rounds < 10; rounds++) {
        other.recv(to_other);
        server.recv(other.out());
        to_other = server.out();
    }
    EXPECT_LE(rounds, 3);
    EXPECT_EQ(other.out(), "");
}

// An IAC with a command inside a subnegotiation ends it (what it held is
// taken) and is that command.
TEST(Telnet, ACommandInsideASubnegotiationEndsIt)
{
    line s(0);
    EXPECT_EQ(s.recv(bytes(IAC SB NAWS) + '\0' + "P" + '\0' + "\x18" IAC WILL SGA "x"), "x");
    EXPECT_EQ(s.out(), IAC DO SGA);
    EXPECT_EQ(telnet_line_cols(s.t), 80);
    EXPECT_EQ(telnet_line_rows(s.t), 24);
    EXPECT_EQ(s.recv(bytes(IAC SB TTYPE) + '\0' + "Ansi" IAC SB TTYPE + '\0' + "xterm" IAC SE "y"), "y");
    EXPECT_STREQ(telnet_line_termtype(s.t), "xterm");
}

TEST(Telnet, DataCanBeWrittenOverTheInput)
{
    // The socket line reads into one buffer and takes the data out in place.
    line s(1);
    s.out();
    bytes in = "a" IAC IAC "b\r" + bytes(1, '\0') + IAC WONT TTYPE + ttype_is("Linux") +
        "c\r\nd" IAC "\xf1"
        "e";
    bytes buf = in;
    size_t n = telnet_line_recv(s.t, (uint8_t *)buf.data(), buf.size(), (uint8_t *)buf.data());
    EXPECT_EQ(buf.substr(0, n),
              "a\xff"
              "b\rc\rde");
    EXPECT_STREQ(telnet_line_termtype(s.t), "linux");
    EXPECT_EQ(telnet_line_type_known(s.t), 1);
}

TEST(Telnet, WindowSizeAndTerminalType)
{
    line s(1);
    s.out();
    s.recv(IAC WILL NAWS IAC WILL TTYPE);
    s.out();
    // NAWS 80 x 24, then 255 x 48 with the 255 escaped; a short one is
    // passed over.
    s.recv(bytes(IAC SB NAWS) + '\0' + "P" + '\0' + "\x18" IAC SE);
    EXPECT_EQ(telnet_line_cols(s.t), 80);
    EXPECT_EQ(telnet_line_rows(s.t), 24);
    s.recv(bytes(IAC SB NAWS) + '\0' + IAC IAC + '\0' + "0" IAC SE);
    EXPECT_EQ(telnet_line_cols(s.t), 255);
    EXPECT_EQ(telnet_line_rows(s.t), 48);
    s.recv(bytes(IAC SB NAWS) + '\0' + "P" IAC SE);
    EXPECT_EQ(telnet_line_cols(s.t), 255);

    EXPECT_EQ(telnet_line_type_known(s.t), 0);
    EXPECT_EQ(s.recv("x" + ttype_is("XTERM-256Color") + "y"), "xy");
    EXPECT_STREQ(telnet_line_termtype(s.t), "xterm-256color");
    EXPECT_EQ(telnet_line_type_known(s.t), 1);
    // Only printable text is kept, cut at 40 characters.
    s.recv(ttype_is("vt100\x1b[2J"));
    EXPECT_STREQ(telnet_line_termtype(s.t), "vt100");
    s.recv(ttype_is(bytes(100, 'A')));
    EXPECT_EQ(bytes(telnet_line_termtype(s.t)), bytes(40, 'a'));
}

TEST(Telnet, SendEscapesAndEndsLines)
{
    line s(0);
    s.send("a\xff"
           "b");
    EXPECT_EQ(s.out(),
              "a\xff\xff"
              "b");
    s.send("one\r\ntwo\rthree\r");
    EXPECT_EQ(s.out(), bytes("one\r\ntwo\r") + '\0' + "three\r" + '\0');
    s.send("\xff\xff");
    EXPECT_EQ(s.out(), "\xff\xff\xff\xff");

    // Once the caller takes binary from the door, a CR goes as it is.
    s.recv(bytes(IAC DO) + '\0');
    EXPECT_EQ(s.out(), bytes(IAC WILL) + '\0');
    s.send("a\rb\xff");
    EXPECT_EQ(s.out(), "a\rb\xff\xff");
    s.recv(bytes(IAC DONT) + '\0');
    s.out();
    s.send("a\rb");
    EXPECT_EQ(s.out(), bytes("a\r") + '\0' + "b");
}

// One buffer escaped a byte at a time: 0xFF doubled; outside binary a CR
// that the buffer's next byte does not show to be CR LF gets its NUL.
bytes escape_by_byte(const bytes &in, bool binary)
{
    bytes out;
    for (size_t i = 0; i < in.size(); i++) {
        out += in[i];
        if (in[i] == '\xff')
            out += '\xff';
        else if (in[i] == '\r' && !binary && (i + 1 == in.size() || in[i + 1] != '\n'))
            out += '\0';
    }
    return out;
}

// The bulk escape against the byte-at-a-time one, over random buffers rich in
// the bytes that matter, whole, cut at every point and cut at random, in both
// modes: the runs it copies whole must come out as the bytes would one by one.
TEST(Telnet, SendInRunsMatchesByteAtATime)
{
    const char alphabet[] = {'\xff', '\r', '\n', '\0', 'a', 'b'};
    std::mt19937 rng(23);
    for (int binary = 0; binary < 2; binary++) {
        line s(0);
        if (binary) {
            s.recv(bytes(IAC DO) + '\0');
            s.out();
        }
        for (int round = 0; round < 300; round++) {
            bytes buf(rng() % 80, 'x');
            for (char &c : buf)
                c = rng() % 3 ? alphabet[rng() % sizeof alphabet] : (char)rng();
            s.send(buf);
            ASSERT_EQ(s.out(), escape_by_byte(buf, binary)) << "whole, binary " << binary;
            for (size_t cut = 0; cut <= buf.size(); cut++) {
                bytes a = buf.substr(0, cut), b = buf.substr(cut);
                s.send(a);
                s.send(b);
                ASSERT_EQ(s.out(), escape_by_byte(a, binary) + escape_by_byte(b, binary))
                    << "cut at " << cut << ", binary " << binary;
            }
            bytes want;
            for (size_t at = 0; at < buf.size();) {
                bytes piece = buf.substr(at, 1 + rng() % 9);
                at += piece.size();
                s.send(piece);
                want += escape_by_byte(piece, binary);
            }
            ASSERT_EQ(s.out(), want) << "random pieces, binary " << binary;
        }
        // A long buffer goes into the queue in one call, after what waits.
        bytes big(100000, 'x');
        for (size_t i = 0; i < big.size(); i += 1 + rng() % 500)
            big[i] = alphabet[rng() % 4];
        s.send("q\r");
        s.send(big);
        EXPECT_EQ(s.out(), escape_by_byte("q\r", binary) + escape_by_byte(big, binary));
    }
}

TEST(Telnet, QueueIsTakenInPartsAndAnswersAreBounded)
{
    line s(0);
    s.send("abcdef");
    size_t n = 0;
    const uint8_t *p = telnet_line_out(s.t, &n);
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(bytes((const char *)p, 2), "ab");
    telnet_line_out_done(s.t, 2);
    s.send("gh");
    EXPECT_EQ(s.out(), "cdefgh");

    // A caller asking for an option a million times over without reading:
    // the answers stop at the cap, the door's own output is still queued.
    bytes ask;
    for (int i = 0; i < 1000; i++)
        ask += IAC DO "\xc8";
    for (int i = 0; i < 1000; i++)
        EXPECT_EQ(s.recv(ask), "");
    telnet_line_out(s.t, &n);
    EXPECT_LE(n, 64u * 1024 + 3);
    EXPECT_GT(n, 0u);
    bytes big(200 * 1024, 'x');
    s.send(big);
    size_t before = n;
    telnet_line_out(s.t, &n);
    EXPECT_EQ(n, before + big.size());
    s.out();
    s.recv(IAC DO "\xc8");
    EXPECT_EQ(s.out(), IAC WONT "\xc8");
}

TEST(Telnet, CompressedInputIsDroppedAndTheLineGoesOn)
{
    // A caller starting compression (which no client does) with a zlib
    // stream behind it: none of it is data, and the next read is plain.
    line s(0);
    bytes zlib = "\x78\x9c\xcb\x48\xcd\xc9\xc9\x07\x00\x06\x2c\x02\x15";  // "hello"
    bytes junk(1000, '\xaa');
    bytes got = s.recv("a" IAC SB "\x56" IAC SE + zlib + junk);
    EXPECT_EQ(got, "a");
    EXPECT_EQ(s.recv("plain"), "plain");
    s.recv(IAC SB "\x56" IAC SE + junk);
    EXPECT_EQ(s.recv("again\r\n"), "again\r");
}

}  // namespace
