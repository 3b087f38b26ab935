// The serial line on Windows (platform/windows/line_serial.cpp), run under
// wine by serial_pty.py: COMn is a pseudo-terminal whose other side sends
// every byte back in upper case. A pseudo-terminal has no modem lines, so
// carrier and DTR are the no-modem case here, and wine reads no RTS/CTS
// handshake back from one; a real port's DCD, DTR and flow control are not
// reached. The port opened by name, and a host's handle handed on as
// DOOR32.SYS names it, opened with and without overlapped I/O: bytes both
// ways through the backend's waits, and the host's settings and handle as
// they were after the door lets go.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/line/line.h"
#include "session/od_control.h"

namespace
{

std::string com_name()
{
    const char *c = getenv("OSTREL_TEST_COM");
    return c ? c : "";
}

// Writes text through the backend, waiting on its room to write between.
void line_write_all(const std::string &text)
{
    size_t off = 0;
    for (int i = 0; off < text.size() && i < 1000; i++) {
        int w = line_serial.write(text.data() + off, text.size() - off);
        ASSERT_GE(w, 0);
        off += (size_t)w;
        if (w == 0)
            WaitForSingleObject((HANDLE)line_room_handle(&line_serial), 100);
    }
    EXPECT_EQ(off, text.size());
}

// Reads n bytes through the backend, waiting on its input handle between.
std::string line_read_n(size_t n)
{
    std::string got;
    for (int i = 0; got.size() < n && i < 300; i++) {
        os_handle h = line_serial.poll_fd();
        if (h == OS_NO_HANDLE)
            break;
        WaitForSingleObject((HANDLE)h, 20);
        char buf[256];
        int r = line_serial.read(buf, sizeof buf);
        if (r < 0)
            break;
        got.append(buf, (size_t)r);
    }
    return got;
}

class WinLineSerial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (com_name().empty())
            GTEST_FAIL() << "no COM port: run through serial_pty.py (OSTREL_TEST_COM)";
        od_control.od_line_type = -1;
        od_control.od_line_handle = 0;
    }
};

TEST_F(WinLineSerial, OpenedByNameBytesBothWays)
{
    ASSERT_EQ(line_serial_open(com_name().c_str(), -1, 19200), LINE_OK);
    EXPECT_EQ(line_serial.carrier(), 1);
    line_write_all("hello, modem");
    EXPECT_EQ(line_read_n(12), "HELLO, MODEM");
    line_serial.drain(18);
    // No modem lines: DTR low ends the line as a hang-up does.
    line_serial.dtr(0);
    EXPECT_EQ(line_serial.carrier(), 0);
    EXPECT_EQ(line_serial.poll_fd(), OS_NO_HANDLE);
    line_serial.close();
    EXPECT_EQ(line_serial_open("COM250", -1, 2400), LINE_NO_PORT);
    EXPECT_EQ(line_serial_open(nullptr, 300, 2400), LINE_NO_PORT);
}

// The host's port handed on by DOOR32.SYS (line 1 `1`, line 2 the HANDLE),
// opened by the host with or without overlapped I/O.
void handed_on(DWORD flags)
{
    std::string path = "\\\\.\\" + com_name();
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB host = {};
    host.DCBlength = sizeof host;
    ASSERT_TRUE(GetCommState(h, &host));
    host.BaudRate = 38400;
    host.fRtsControl = RTS_CONTROL_ENABLE;
    host.fOutxCtsFlow = FALSE;
    ASSERT_TRUE(SetCommState(h, &host));
    COMMTIMEOUTS host_t = {0, 0, 500, 0, 500};
    ASSERT_TRUE(SetCommTimeouts(h, &host_t));

    od_control.od_line_type = 1;
    od_control.od_line_handle = (int32_t)(intptr_t)h;
    ASSERT_TRUE(line_serial_handed_on());
    ASSERT_EQ(line_serial_open(nullptr, -1, 2400), LINE_OK);
    DCB during = {};
    during.DCBlength = sizeof during;
    ASSERT_TRUE(GetCommState(h, &during));
    EXPECT_EQ(during.BaudRate, 38400u);  // the host's speed kept
    COMMTIMEOUTS during_t = {};
    ASSERT_TRUE(GetCommTimeouts(h, &during_t));
    EXPECT_EQ(during_t.ReadIntervalTimeout, MAXDWORD);  // reads that return at once
    EXPECT_EQ(during_t.ReadTotalTimeoutConstant, 0u);
    std::string text(300, 'x');
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)('a' + i % 26);
    line_write_all(text);
    std::string up = text;
    for (char &c : up)
        c = (char)toupper((unsigned char)c);
    EXPECT_EQ(line_read_n(text.size()), up);
    line_serial.close();

    // The host's settings back, and its handle still its own.
    DCB after = {};
    after.DCBlength = sizeof after;
    ASSERT_TRUE(GetCommState(h, &after));
    EXPECT_EQ(after.BaudRate, 38400u);
    EXPECT_EQ(after.fRtsControl, (DWORD)RTS_CONTROL_ENABLE);
    EXPECT_FALSE(after.fOutxCtsFlow);
    COMMTIMEOUTS t = {};
    ASSERT_TRUE(GetCommTimeouts(h, &t));
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 500u);
    EXPECT_EQ(t.ReadIntervalTimeout, 0u);
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (!WriteFile(h, "bye", 3, &n, &ov)) {
        ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
    }
    EXPECT_EQ(n, 3u);
    std::string back;
    for (int i = 0; back.size() < 3 && i < 20; i++) {
        char buf[8];
        HANDLE e = ov.hEvent;
        ov = OVERLAPPED{};
        ov.hEvent = e;
        ResetEvent(e);
        n = 0;
        if (!ReadFile(h, buf, 3 - (DWORD)back.size(), &n, &ov) && !GetOverlappedResult(h, &ov, &n, TRUE))
            break;
        back.append(buf, n);
    }
    EXPECT_EQ(back, "BYE");
    CloseHandle(ov.hEvent);
    CloseHandle(h);
    od_control.od_line_type = -1;
    od_control.od_line_handle = 0;
}

TEST_F(WinLineSerial, HandedOnOverlapped)
{
    handed_on(FILE_FLAG_OVERLAPPED);
}

TEST_F(WinLineSerial, HandedOnWithoutOverlappedIo)
{
    handed_on(0);
}

}  // namespace
