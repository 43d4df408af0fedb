#pragma once
// The scripts the host injects at document start into the main frame. The page's own world gets
// window.keloHost, the page's only way to the native side. The command channel itself exists only
// in a script world of its own, where no page script and no other frame's script can run: the
// two worlds share nothing but the document, so calls and answers cross as DOM events carrying
// text.

namespace kelo {

// The name of the script-message channel, and of the script world that alone can post to it.
inline constexpr const char* BRIDGE_CHANNEL = "kelo";
inline constexpr const char* BRIDGE_WORLD = "kelo-bridge";
// The page-side function the host calls to deliver an event; it takes the event's name and the
// payload as JSON text, which it parses, so an event is always data and never script.
inline constexpr const char* EVENT_DELIVERY = "window.__keloHostEvent(name, payload);";

// Runs in the page's world: window.keloHost.
const char* page_bridge_script();
// Runs in BRIDGE_WORLD: passes calls to the channel and its answers back.
extern const char* const CHANNEL_SCRIPT;

}  // namespace kelo
