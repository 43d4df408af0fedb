#pragma once
// The start-up beacon: once per process start the native side tells the service that a client
// of this build and version has started. Nobody waits for it or reads its outcome.

#include <string>

namespace kelo {

// The release build tag, the same tag the page sends as its BUILD.
inline constexpr const char* BUILD_TAG = "20261202-k11";
// Names the native side as the sender; the page's own beacon says "js".
inline constexpr const char* BEACON_SOURCE = "desk";

// Posts the beacon to `service_base` + "/api/beacon" and waits for the reply, which is
// dropped unread like every failure.
void send_beacon(const std::string& service_base, const std::string& version);

// Starts send_beacon against the service in use (service_base()) as a detached task.
void start_beacon(const std::string& version);

}  // namespace kelo
