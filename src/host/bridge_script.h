#pragma once
// The script the host injects at document start into the main frame: it defines
// window.keloHost, the page's only way to the native side.

namespace kelo {

// The name of the script-message channel the script posts to.
inline constexpr const char* BRIDGE_CHANNEL = "kelo";
// The page-side function the host calls to deliver an event; it takes the event's name and the
// payload as JSON text, which it parses, so an event is always data and never script.
inline constexpr const char* EVENT_DELIVERY = "window.__keloHostEvent(name, payload);";

extern const char* const BRIDGE_SCRIPT;

}  // namespace kelo
