/*
 * Two scripts relay commands between the page and the host. A call takes the next number, files
 * its resolve and reject functions in a map under it, and leaves as a DOM event; the answer comes
 * back with the same number. The entry is deleted before the promise settles, so a second answer
 * with that number finds nothing and is ignored. Host events skip this relay: the payload is
 * parsed once and the same object goes to each listener of that name. Delivery walks a copy of the
 * listener map, so a handler may unlisten meanwhile, though one removed during the pass still
 * runs.
 */
#include "host/bridge_script.h"

namespace kelo {

// A call crosses as the event "kelo-host-call" whose detail is the JSON text of
// [call id, command name, arguments text or null]; its answer as "kelo-host-answer" whose detail
// is the call id, a colon and the answer's JSON text, {ok, value} or {ok: false, error}.

const char* const PAGE_BRIDGE_SCRIPT = R"js((() => {
  if (window.keloHost) return;
  const listeners = new Map();
  const calls = new Map();
  let nextListener = 1;
  let nextCall = 1;

  // The answer is the JSON text the command wrote, parsed here so that the page gets its
  // members in the order they were written.
  window.addEventListener('kelo-host-answer', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const colon = text.indexOf(':');
    const id = Number(text.slice(0, colon));
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    let answer = null;
    try {
      answer = JSON.parse(text.slice(colon + 1));
    } catch (error) {
      // An answer that is not JSON counts as none.
    }
    if (answer && answer.ok === true) call.resolve(answer.value);
    else call.reject(answer ? answer.error : 'no answer');
  });

  // Arguments travel as JSON text; typed arrays and buffers as the bytes payload (args null),
  // which the native side rejects for every command that reads a key.
  const invokeCommand = (cmd, args = {}) => {
    let text = null;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      if (!bytes) text = JSON.stringify(args ?? {});
    } catch (error) {
      return Promise.reject(String(error));
    }
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      calls.set(id, { resolve, reject });
      const detail = JSON.stringify([id, String(cmd), text]);
      window.dispatchEvent(new CustomEvent('kelo-host-call', { detail }));
    });
  };

  const unlistenEvent = (event, id) => {
    listeners.delete(id);
    return Promise.resolve();
  };

  const listenEvent = (event, handler) => {
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler });
    return Promise.resolve(() => unlistenEvent(event, id));
  };

  const localFileUrl = (path) => 'asset://localhost/' + encodeURIComponent(path);

  Object.defineProperty(window, '__keloHostEvent', {
    value: (event, payloadText) => {
      const payload = JSON.parse(payloadText);
      for (const [id, entry] of [...listeners]) {
        if (entry.event !== event) continue;
        try {
          entry.handler({ event, id, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  Object.defineProperty(window, 'keloHost', {
    value: Object.freeze({ invokeCommand, listenEvent, unlistenEvent, localFileUrl }),
  });
})();
)js";

// The reply is already JSON text, so it is only prefixed: call 7 answered with
// {"ok":true,"value":1} crosses as 7:{"ok":true,"value":1}, and the page cuts at the first colon
// because the JSON holds more of them. A failed post is wrapped in the same {ok: false, error}
// shape, so the page's promise rejects instead of staying pending. DOM events are not replayed, so
// this listener must exist before the first call is dispatched.
const char* const CHANNEL_SCRIPT = R"js((() => {
  const channel = window.webkit.messageHandlers.kelo;
  const answer = (id, text) =>
    window.dispatchEvent(new CustomEvent('kelo-host-answer', { detail: id + ':' + text }));
  window.addEventListener('kelo-host-call', (event) => {
    let call = null;
    try {
      call = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    if (!Array.isArray(call)) return;
    const [id, cmd, args] = call;
    channel.postMessage({ cmd: String(cmd), args: typeof args === 'string' ? args : null }).then(
      (reply) => answer(id, reply),
      (error) => answer(id, JSON.stringify({ ok: false, error: String(error) })),
    );
  });
})();
)js";

}  // namespace kelo
