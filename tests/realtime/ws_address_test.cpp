/*
 * Checks how parse_address splits a WebSocket address into its connection and request parts, and
 * which error it gives for an address it refuses. Each result is flattened into one line of text,
 * so parts and errors share one table.
 */
#include <gtest/gtest.h>

#include "realtime/ws_client.h"

namespace kelo::ws {
namespace {

struct AddressCase {
    const char* address;
    const char* expect;  // "tls host port host_field target", or the error text
};

// The parts are joined by spaces in a fixed order. On failure the error text takes their place,
// and the endpoint is not touched.
std::string describe(const char* address) {
    auto endpoint = parse_address(address);
    if (!endpoint) return endpoint.error().text;
    return std::string(endpoint->tls ? "tls " : "plain ") + endpoint->host + " " + endpoint->port +
           " " + endpoint->host_field + " " + endpoint->target;
}

class Address : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Address, SplitsOrRefuses) {
    EXPECT_EQ(describe(GetParam().address), GetParam().expect);
}

// A missing port becomes 80 for ws and 443 for wss, and then stays out of the host field. For
// [::1]:9 the host loses its brackets but the host field keeps them with the port. A query without
// a path gets a leading slash, so ?token=x becomes /?token=x. Ports that are empty, 0 or 99999 are
// refused, as are spaces, line breaks and bytes beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Table, Address,
    ::testing::Values(AddressCase{"ws://127.0.0.1:8787/ws?token=a.b",
                                  "plain 127.0.0.1 8787 127.0.0.1:8787 /ws?token=a.b"},
                      AddressCase{"wss://chat.example/ws?token=x",
                                  "tls chat.example 443 chat.example /ws?token=x"},
                      AddressCase{"ws://[::1]:9/ws", "plain ::1 9 [::1]:9 /ws"},
                      AddressCase{"ws://host?token=x", "plain host 80 host /?token=x"},
                      AddressCase{"http://host/ws", "not a ws:// or wss:// address"},
                      AddressCase{"ws://host/ws?token=a b",
                                  "the address holds characters a request cannot carry"},
                      AddressCase{"ws://host/ws?token=a\r\nCookie:%20x",
                                  "the address holds characters a request cannot carry"},
                      AddressCase{"ws://host/ws?token=\xc3\xa9",
                                  "the address holds characters a request cannot carry"},
                      AddressCase{"ws://:80/ws", "the address has no host"},
                      AddressCase{"ws://host:0/ws", "the address has a bad port"},
                      AddressCase{"ws://host:/ws", "the address has a bad port"},
                      AddressCase{"ws://host:99999/ws", "the address has a bad port"},
                      AddressCase{"ws://user@host/ws", "the address names a user"}));

}  // namespace
}  // namespace kelo::ws
