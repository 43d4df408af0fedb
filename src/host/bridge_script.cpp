#include "host/bridge_script.h"

namespace kelo {

const char* const BRIDGE_SCRIPT = R"js((() => {
  if (window.keloHost) return;
  const channel = window.webkit.messageHandlers.kelo;
  const listeners = new Map();
  let nextId = 1;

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
    // The answer is the JSON text the command wrote, parsed here so that the page gets its
    // members in the order they were written.
    return channel.postMessage({ cmd: String(cmd), args: text }).then((reply) => {
      const answer = typeof reply === 'string' ? JSON.parse(reply) : null;
      return answer && answer.ok === true ? answer.value : Promise.reject(answer ? answer.error : 'no answer');
    });
  };

  const unlistenEvent = (event, id) => {
    listeners.delete(id);
    return Promise.resolve();
  };

  const listenEvent = (event, handler) => {
    const id = nextId++;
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

}  // namespace kelo
