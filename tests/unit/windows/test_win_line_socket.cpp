// The socket line on Windows (platform/windows/line_socket.cpp), run under
// wine: a connection on 127.0.0.1 whose accepted end stands for the host's
// socket, the door's duplicate made from it, bytes both ways through the
// backend, room to write told by the send's event, and the host's socket
// still blocking and whole after the door lets go, in this process and in a
// door's process that inherits it; the hang-up, the caller gone, a handle
// that is no socket, and connect-back.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/line/line.h"

namespace
{

struct socket_pair {
    SOCKET caller = INVALID_SOCKET, host = INVALID_SOCKET, listener = INVALID_SOCKET;
    int port = 0;
};

// A listener on 127.0.0.1 at a port of the system's choice; its accepted
// sockets take overlapped I/O as socket()'s do, or, as WSASocket's without
// WSA_FLAG_OVERLAPPED, do all their I/O synchronously.
SOCKET listen_local(int *port, DWORD flags = WSA_FLAG_OVERLAPPED)
{
    SOCKET l = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, flags);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(l, (sockaddr *)&a, sizeof a), 0);
    EXPECT_EQ(listen(l, 4), 0);
    int len = sizeof a;
    getsockname(l, (sockaddr *)&a, &len);
    *port = ntohs(a.sin_port);
    return l;
}

// The caller's connection and the host's accepted socket, both blocking as a
// host's are.
socket_pair make_pair_of_sockets(DWORD flags = WSA_FLAG_OVERLAPPED)
{
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    socket_pair p;
    p.listener = listen_local(&p.port, flags);
    p.caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((u_short)p.port);
    EXPECT_EQ(connect(p.caller, (sockaddr *)&a, sizeof a), 0);
    p.host = accept(p.listener, nullptr, nullptr);
    EXPECT_NE(p.host, INVALID_SOCKET);
    return p;
}

void close_pair(socket_pair &p)
{
    for (SOCKET s : {p.caller, p.host, p.listener})
        if (s != INVALID_SOCKET)
            closesocket(s);
}

// Reads n bytes through the backend, waiting on its input event between reads.
std::string line_read_n(size_t n)
{
    std::string got;
    for (int i = 0; got.size() < n && i < 200; i++) {
        os_handle h = line_socket.poll_fd();
        if (h == OS_NO_HANDLE)
            break;
        WaitForSingleObject((HANDLE)h, 50);
        char buf[256];
        int r = line_socket.read(buf, sizeof buf);
        if (r < 0)
            break;
        got.append(buf, (size_t)r);
    }
    return got;
}

std::string recv_n(SOCKET s, size_t n)
{
    std::string got;
    while (got.size() < n) {
        char buf[65536];
        int r = recv(s, buf, (int)std::min(sizeof buf, n - got.size()), 0);
        if (r <= 0)
            break;
        got.append(buf, (size_t)r);
    }
    return got;
}

// A receive of one byte on a thread of its own.
struct pending_recv {
    SOCKET s;
    int r;
    char c;
};
DWORD WINAPI recv_one(LPVOID p)
{
    pending_recv *a = (pending_recv *)p;
    a->r = recv(a->s, &a->c, 1, 0);
    return 0;
}

// The host's socket is blocking: a receive with nothing to read waits until
// the caller sends, rather than failing at once; then the host answers.
void expect_blocking_and_whole(SOCKET host, SOCKET caller)
{
    pending_recv a = {host, 0, 0};
    HANDLE t = CreateThread(nullptr, 0, recv_one, &a, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 300), (DWORD)WAIT_TIMEOUT) << "the host's receive did not wait";
    ASSERT_EQ(send(caller, "x", 1, 0), 1);
    EXPECT_EQ(WaitForSingleObject(t, 5000), (DWORD)WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(a.r, 1);
    EXPECT_EQ(a.c, 'x');
    ASSERT_EQ(send(host, "back", 4, 0), 4);
    EXPECT_EQ(recv_n(caller, 4), "back");
}

TEST(WinLineSocket, BytesBothWaysAndTheHostsSocketWholeAfter)
{
    socket_pair p = make_pair_of_sockets();
    ASSERT_TRUE(line_is_socket((int)p.host));
    ASSERT_EQ(line_socket_open((int)p.host, LINE_SOCKET_INHERITED, LINE_SOCKET_RAW), LINE_OK);
    EXPECT_EQ(line_socket.carrier(), 1);

    // Nothing sent yet: the wait's event is not signalled and a read finds nothing.
    EXPECT_EQ(WaitForSingleObject((HANDLE)line_socket.poll_fd(), 0), (DWORD)WAIT_TIMEOUT);
    char none[8];
    EXPECT_EQ(line_socket.read(none, sizeof none), 0);

    ASSERT_EQ(send(p.caller, "hello", 5, 0), 5);
    EXPECT_EQ(WaitForSingleObject((HANDLE)line_socket.poll_fd(), 2000), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(line_read_n(5), "hello");
    // A read smaller than what arrived leaves the rest for the next, and the
    // event stays signalled for it.
    ASSERT_EQ(send(p.caller, "abcdef", 6, 0), 6);
    Sleep(50);
    char two[2];
    WaitForSingleObject((HANDLE)line_socket.poll_fd(), 2000);
    ASSERT_EQ(line_socket.read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "ab");
    EXPECT_EQ(WaitForSingleObject((HANDLE)line_socket.poll_fd(), 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(line_read_n(4), "cdef");

    ASSERT_EQ(line_socket.write("door", 4), 4);
    EXPECT_EQ(recv_n(p.caller, 4), "door");

    // A caller who reads nothing: the door's writes stop being taken, its room
    // event is unsignalled until the caller reads, and every byte arrives in order.
    std::string big(4 << 20, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)('a' + i % 23);
    size_t off = 0;
    int stalled = 0;
    while (off < big.size() && !stalled) {
        int w = line_socket.write(big.data() + off, big.size() - off);
        ASSERT_GE(w, 0);
        off += (size_t)w;
        if (w == 0 && WaitForSingleObject((HANDLE)line_room_handle(&line_socket), 200) == WAIT_TIMEOUT)
            stalled = 1;
    }
    ASSERT_TRUE(stalled) << "4 MiB taken without the caller reading";
    std::string got;
    while (off < big.size()) {
        char buf[65536];
        int r = recv(p.caller, buf, sizeof buf, 0);
        ASSERT_GT(r, 0);
        got.append(buf, (size_t)r);
        WaitForSingleObject((HANDLE)line_room_handle(&line_socket), 0);
        int w = line_socket.write(big.data() + off, big.size() - off);
        ASSERT_GE(w, 0);
        off += (size_t)w;
    }
    // The last send goes out as the caller reads (a write of nothing looks at it).
    while (got.size() < big.size()) {
        ASSERT_GE(line_socket.write("", 0), 0);
        char buf[65536];
        int r = recv(p.caller, buf, sizeof buf, 0);
        ASSERT_GT(r, 0);
        got.append(buf, (size_t)r);
    }
    EXPECT_TRUE(got == big) << "got " << got.size() << " of " << big.size() << " bytes";

    line_socket.close();

    // The host goes on with its caller on the same socket, blocking as it was.
    expect_blocking_and_whole(p.host, p.caller);
    close_pair(p);
}

// A host whose socket does its I/O synchronously: the line neither blocks
// in its open nor in its reads and writes, and the host's socket is as it was.
TEST(WinLineSocket, AHostSocketWithoutOverlappedIo)
{
    socket_pair p = make_pair_of_sockets(0);
    ULONGLONG t0 = GetTickCount64();
    ASSERT_EQ(line_socket_open((int)p.host, LINE_SOCKET_INHERITED, LINE_SOCKET_RAW), LINE_OK);
    char none[8];
    EXPECT_EQ(line_socket.read(none, sizeof none), 0);
    EXPECT_LT(GetTickCount64() - t0, 1000u);
    ASSERT_EQ(send(p.caller, "keys", 4, 0), 4);
    EXPECT_EQ(line_read_n(4), "keys");
    std::string text(20000, 'z');
    size_t off = 0;
    for (int i = 0; off < text.size() && i < 1000; i++) {
        int w = line_socket.write(text.data() + off, text.size() - off);
        ASSERT_GE(w, 0);
        off += (size_t)w;
        if (w == 0)
            WaitForSingleObject((HANDLE)line_room_handle(&line_socket), 100);
    }
    EXPECT_EQ(recv_n(p.caller, text.size()), text);
    line_socket.close();
    expect_blocking_and_whole(p.host, p.caller);
    close_pair(p);
}

// The door's side of the next test, in a child process: the socket as the
// host's child inherits it, named in OSTREL_TEST_DOOR_SOCKET.
TEST(WinLineSocket, ChildDoor)
{
    const char *h = getenv("OSTREL_TEST_DOOR_SOCKET");
    if (!h)
        GTEST_SKIP() << "the door's side of InheritedByTheDoorsProcess";
    int fd = atoi(h);
    ASSERT_TRUE(line_is_socket(fd));
    ASSERT_EQ(line_socket_open(fd, LINE_SOCKET_INHERITED, LINE_SOCKET_RAW), LINE_OK);
    EXPECT_EQ(line_read_n(4), "ping");
    ASSERT_EQ(line_socket.write("pong", 4), 4);
    line_socket.close();
}

// A host as a Windows BBS is one: its accepted socket made inheritable, the
// door started with it, waited for, and the host on with its caller after.
TEST(WinLineSocket, InheritedByTheDoorsProcess)
{
    if (getenv("OSTREL_TEST_DOOR_SOCKET"))
        GTEST_SKIP();
    socket_pair p = make_pair_of_sockets();
    ASSERT_TRUE(SetHandleInformation((HANDLE)p.host, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    SetEnvironmentVariableA("OSTREL_TEST_DOOR_SOCKET", std::to_string((uintptr_t)p.host).c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=WinLineSocket.ChildDoor";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(self, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA("OSTREL_TEST_DOOR_SOCKET", nullptr);
    ASSERT_EQ(send(p.caller, "ping", 4, 0), 4);
    EXPECT_EQ(recv_n(p.caller, 4), "pong");
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), (DWORD)WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u) << "the door's side failed";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    expect_blocking_and_whole(p.host, p.caller);
    close_pair(p);
}

TEST(WinLineSocket, HangUpShutsTheConnectionDownAndCallerGoneIsLost)
{
    socket_pair p = make_pair_of_sockets();
    ASSERT_EQ(line_socket_open((int)p.host, LINE_SOCKET_INHERITED, LINE_SOCKET_RAW), LINE_OK);
    ASSERT_EQ(line_socket.write("bye", 3), 3);
    line_socket.dtr(0);
    EXPECT_EQ(line_socket.carrier(), 0);
    EXPECT_EQ(line_socket.poll_fd(), OS_NO_HANDLE);
    EXPECT_EQ(recv_n(p.caller, 3), "bye");
    char c;
    EXPECT_EQ(recv(p.caller, &c, 1, 0), 0);  // the caller sees the connection end
    line_socket.close();
    close_pair(p);

    // The caller closes: the read that follows says the line is gone.
    p = make_pair_of_sockets();
    ASSERT_EQ(line_socket_open((int)p.host, LINE_SOCKET_INHERITED, LINE_SOCKET_RAW), LINE_OK);
    ASSERT_EQ(send(p.caller, "k", 1, 0), 1);
    closesocket(p.caller);
    p.caller = INVALID_SOCKET;
    std::string got;
    int r = 0;
    for (int i = 0; i < 100 && r >= 0; i++) {
        WaitForSingleObject((HANDLE)line_socket.poll_fd(), 50);
        char buf[16];
        r = line_socket.read(buf, sizeof buf);
        if (r > 0)
            got.append(buf, (size_t)r);
    }
    EXPECT_EQ(got, "k");
    EXPECT_EQ(r, -1);
    line_socket.close();
    close_pair(p);
}

// Telnet on the socket as a BBS's inherited one speaks it: the caller's
// commands answered while the door reads (through the same sends), data
// without them, the door's 0xFF doubled.
TEST(WinLineSocket, TelnetAnswersAndEscapes)
{
    socket_pair p = make_pair_of_sockets();
    ASSERT_EQ(line_socket_open((int)p.host, LINE_SOCKET_INHERITED, LINE_SOCKET_ANSWER), LINE_OK);
    const char ask[] = "\xff\xfd\x01hi";  // IAC DO ECHO, then data
    ASSERT_EQ(send(p.caller, ask, 5, 0), 5);
    EXPECT_EQ(line_read_n(2), "hi");
    EXPECT_EQ(recv_n(p.caller, 3), "\xff\xfb\x01");  // IAC WILL ECHO
    ASSERT_EQ(line_socket.write("a\xff"
                                "b",
                                3),
              3);
    EXPECT_EQ(line_socket_backlog(), 0);
    EXPECT_EQ(recv_n(p.caller, 4),
              "a\xff\xff"
              "b");
    line_socket.close();
    close_pair(p);
}

TEST(WinLineSocket, AHandleThatIsNoSocket)
{
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"osl", 0, path);
    HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    int h = (int)(intptr_t)f;
    EXPECT_FALSE(line_is_socket(h));
    EXPECT_EQ(line_socket_open(h, LINE_SOCKET_INHERITED, LINE_SOCKET_RAW), LINE_NO_SOCKET);
    EXPECT_EQ(std::string(line_socket_error()), "Descriptor " + std::to_string(h) + " is not a socket.");
    CloseHandle(f);
    EXPECT_FALSE(line_is_socket(0));
    EXPECT_FALSE(line_is_socket(-1));
}

TEST(WinLineSocket, ConnectBack)
{
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    int port;
    SOCKET l = listen_local(&port);
    std::string addr = "127.0.0.1:" + std::to_string(port);
    int fd = -1;
    ASSERT_EQ(line_connect(addr.c_str(), &fd), LINE_OK);
    SOCKET peer = accept(l, nullptr, nullptr);
    ASSERT_NE(peer, INVALID_SOCKET);
    ASSERT_EQ(line_socket_open(fd, LINE_SOCKET_CONNECTED, LINE_SOCKET_RAW), LINE_OK);
    ASSERT_EQ(line_socket.write("menu", 4), 4);
    EXPECT_EQ(recv_n(peer, 4), "menu");
    ASSERT_EQ(send(peer, "q", 1, 0), 1);
    EXPECT_EQ(line_read_n(1), "q");
    line_socket.close();
    char c;
    EXPECT_EQ(recv(peer, &c, 1, 0), 0);  // the door's own connection is closed
    closesocket(peer);
    closesocket(l);

    // Nobody listens: tried again while refused, then the reason in the
    // Linux door's words; an address that is none is told at once.
    int saved = line_connect_limit_ms;
    line_connect_limit_ms = 600;
    ULONGLONG t0 = GetTickCount64();
    EXPECT_EQ(line_connect(addr.c_str(), &fd), LINE_NO_CONNECT);
    EXPECT_LT(GetTickCount64() - t0, 5000u);
    EXPECT_EQ(std::string(line_socket_error()), "Cannot connect to " + addr + ": Connection refused.");
    EXPECT_EQ(line_connect("nocolon", &fd), LINE_NO_CONNECT);
    EXPECT_EQ(std::string(line_socket_error()), "Cannot connect to nocolon: not a HOST:PORT address.");
    line_connect_limit_ms = saved;
}

}  // namespace
