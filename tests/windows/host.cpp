// The tests' stand-in for a Windows BBS (a mingw program run under wine): it
// does with a telnet caller what a Windows host does before and after a door.
// It listens on 127.0.0.1 (the port it got written to PORT_FILE) on an
// overlapped socket, as socket() gives a host one, accepts one caller, offers
// echo and suppress go-ahead as a telnet server does, makes the accepted
// socket inheritable, writes DOOR32.SYS in its current directory (the
// node's) with line 1 `2` and line 2 the socket's handle, starts the door
// there with the handle inherited and its own console, and waits for it.
// Then it goes on with the caller on the same socket, in the blocking mode it
// always had: it sends a line and reads one back. What it saw goes to
// HOST.LOG beside DOOR32.SYS, a line each, and its exit status is the door's
// errorlevel.
//   host.exe PORT_FILE MINUTES DOOR.EXE [DOOR ARGUMENTS...]
// MINUTES is DOOR32.SYS line 9, the caller's time left.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>

namespace
{

std::string host_log;

void note(const std::string &line)
{
    host_log += line + "\r\n";
    std::printf("host: %s\r\n", line.c_str());
    std::fflush(stdout);
}

bool write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The port, whole or not at all: written aside, then moved into place.
bool write_port(const std::string &path, int port)
{
    std::string part = path + ".part";
    return write_file(part, std::to_string(port) + "\n") &&
        MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Whether the socket has something to read within ms (select changes none of
// the socket's modes).
bool readable(SOCKET s, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

// An argument quoted as the C runtime's command-line parser reads it back.
std::string quoted(const std::string &arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            slashes++;
            continue;
        }
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

// A line from the caller, telnet commands passed over, CR or LF its end;
// within ms, else what came.
std::string read_line(SOCKET s, int ms)
{
    std::string got;
    int skip = 0;
    while (readable(s, ms)) {
        char c;
        if (recv(s, &c, 1, 0) != 1)
            break;
        unsigned char u = static_cast<unsigned char>(c);
        if (skip > 0) {
            skip--;
            continue;
        }
        if (u == 0xff) {  // IAC and the command after it, its option too
            skip = 2;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (!got.empty())
                break;
            continue;
        }
        if (c != '\0')
            got += c;
    }
    return got;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: host.exe PORT_FILE MINUTES DOOR.EXE [DOOR ARGUMENTS...]\n");
        return 100;
    }
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 101;

    // Overlapped, as socket() makes it; the listener stays the host's own:
    // no door inherits it.
    SOCKET l = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (l == INVALID_SOCKET || bind(l, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(l, 1) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
        !write_port(argv[1], ntohs(a.sin_port))) {
        std::fprintf(stderr, "host: cannot listen on 127.0.0.1 (%d)\n", WSAGetLastError());
        return 102;
    }
    SOCKET c = accept(l, nullptr, nullptr);
    closesocket(l);
    if (c == INVALID_SOCKET)
        return 103;
    const char will[] = "\xff\xfb\x01\xff\xfb\x03";  // WILL ECHO, WILL SUPPRESS-GO-AHEAD
    send(c, will, sizeof will - 1, 0);
    while (readable(c, 300)) {  // the client's answers
        char buf[256];
        if (recv(c, buf, sizeof buf, 0) <= 0)
            break;
    }
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return 104;

    std::string handle = std::to_string(static_cast<unsigned long long>(c));
    if (!write_file("DOOR32.SYS",
                    "2\r\n" + handle +
                        "\r\n38400\r\nStand-in Host 1.0\r\n7\r\nJohn Caller\r\nJohn\r\n50\r\n" + argv[2] +
                        "\r\n1\r\n1\r\n"))
        return 105;

    std::string cmd = quoted(argv[3]);
    for (int i = 4; i < argc; i++)
        cmd += " " + quoted(argv[i]);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(argv[3], cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        note("cannot start the door: error " + std::to_string(GetLastError()));
        write_file("HOST.LOG", host_log);
        return 106;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD errorlevel = 0;
    GetExitCodeProcess(pi.hProcess, &errorlevel);
    CloseHandle(pi.hProcess);
    note("errorlevel " + std::to_string(errorlevel));

    // The caller is the host's again, on the socket as it was.
    const char back[] = "\r\nBack at the host.\r\n";
    int sent = send(c, back, sizeof back - 1, 0);
    note(sent == static_cast<int>(sizeof back - 1) ? "sent"
                                                   : "send failed: " + std::to_string(WSAGetLastError()));
    note("caller: " + read_line(c, 10000));
    closesocket(c);
    WSACleanup();
    write_file("HOST.LOG", host_log);
    return static_cast<int>(errorlevel);
}
