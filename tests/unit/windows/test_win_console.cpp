// The sysop's console on Windows (platform/windows/console.cpp,
// console_socket.cpp), run under wine: a door without a console has no
// terminal and nothing for the one wait to wait on, a remote session with no
// console listens for none and says nothing, and `ostrel --console` says the
// node's console is not available. The drawing and the keys on a console
// need wine's console on a pseudo-terminal (see the wine run in tests/windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "door/console_client.h"
#include "platform/console/console.h"
#include "platform/console/console_server.h"
#include "platform/console/console_socket.h"
#include "session/od_control.h"

namespace
{

TEST(WinConsole, WithoutAConsoleThereIsNoTerminalAndNothingToWaitOn)
{
    FreeConsole();  // as a door a host starts without one
    EXPECT_EQ(console_term_present(), 0);
    EXPECT_EQ(console_term_open(), 0);
    EXPECT_EQ(console_term_fd(), OS_NO_HANDLE);

    od_control = od_control_t{};
    od_control.baud = 38400;  // a remote session: it would listen for a console
    od_control.od_node = 1;
    EXPECT_EQ(console_open(), 0);
    EXPECT_EQ(console_active(), 0);
    EXPECT_EQ(console_server_listening(), 0);
    EXPECT_EQ(console_fd(), OS_NO_HANDLE);
    os_wait_entry fds[8];
    EXPECT_EQ(console_server_poll(fds, 8), 0);
    uint8_t keys[4];
    EXPECT_EQ(console_server_keys(keys, sizeof keys), 0u);
    EXPECT_EQ(console_key_waiting(), 0);
    console_close();
}

TEST(WinConsole, TheNodesConsoleIsNotAvailableYet)
{
    const char *why = console_socket_unavailable();
    ASSERT_NE(why, nullptr);
    EXPECT_NE(strstr(why, "not available on Windows yet"), nullptr);
    EXPECT_EQ(console_client_main(1), 1);  // attach
    EXPECT_EQ(console_client_main(0), 1);  // the list
}

}  // namespace
