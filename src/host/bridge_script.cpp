#include "host/bridge_script.h"

#include <string>

#include "host/core/list_answers.h"

namespace kelo {

// A call crosses as the event "kelo-host-call" whose detail is the JSON text of
// [call id, command name, arguments text or null, number of the command's last list held]; its
// answer as "kelo-host-answer" whose detail is the call id, a colon and the answer's JSON text,
// {ok, value}, {ok: false, error}, or for a list {ok, n, value} or its changes {ok, n, base,
// parts} against the list numbered base (ListAnswers).

namespace {

// LISTS_KEPT comes in front of the script, so both ends keep the same number of lists.
constexpr const char* PAGE_BRIDGE_BODY = R"js(
  if (window.keloHost) return;
  const listeners = new Map();
  const calls = new Map();
  // The last LISTS_KEPT lists each command answered, newest last, with their numbers: a list
  // read again comes as its changes against the newest one the page held when it asked. Their
  // rows are handed to the page again in later lists, so the page treats what commands answer
  // as read-only, as it treats all its state.
  const lists = new Map();
  let nextListener = 1;
  let nextCall = 1;

  const fromParts = (held, parts) => {
    const list = [];
    for (const part of parts) {
      if (part.length === 1) list.push(part[0]);
      else for (let i = part[0]; i < part[1]; i++) list.push(held[i]);
    }
    return list;
  };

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
    if (!answer || answer.ok !== true) {
      call.reject(answer ? answer.error : 'no answer');
      return;
    }
    let value = answer.value;
    const kept = lists.get(call.cmd) || [];
    if (Array.isArray(answer.parts)) {
      const base = kept.find((list) => list.n === answer.base);
      // The host sends changes only against a list the page holds; should that ever fail,
      // the next call asks for the whole list.
      if (!base) {
        lists.delete(call.cmd);
        call.reject('no answer');
        return;
      }
      value = fromParts(base.list, answer.parts);
    }
    if (typeof answer.n === 'number') {
      kept.push({ n: answer.n, list: value });
      if (kept.length > LISTS_KEPT) kept.shift();
      lists.set(call.cmd, kept);
    }
    call.resolve(value);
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
    const name = String(cmd);
    const kept = lists.get(name);
    const held = kept ? kept[kept.length - 1].n : 0;
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      calls.set(id, { resolve, reject, cmd: name });
      const detail = JSON.stringify([id, name, text, held]);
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

}  // namespace

const char* page_bridge_script() {
    static const std::string script =
        "(() => {\n  const LISTS_KEPT = " + std::to_string(LISTS_KEPT) + ";" + PAGE_BRIDGE_BODY;
    return script.c_str();
}

const char* const CHANNEL_SCRIPT = R"js((() => {
  const channel = window.webkit.messageHandlers.kelo;
  // `window` stands for the frame's window of the moment, so the answer to a call of a page
  // since loaded again would reach the new page, whose calls are numbered from 1 again, and
  // settle one of its own calls. An answer goes only to the document that made the call.
  const caller = document;
  const answer = (id, text) => {
    if (window.document !== caller) return;
    window.dispatchEvent(new CustomEvent('kelo-host-answer', { detail: id + ':' + text }));
  };
  window.addEventListener('kelo-host-call', (event) => {
    let call = null;
    try {
      call = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    if (!Array.isArray(call)) return;
    const [id, cmd, args, held] = call;
    const message = { cmd: String(cmd), args: typeof args === 'string' ? args : null, held: Number(held) || 0 };
    channel.postMessage(message).then(
      (reply) => answer(id, reply),
      (error) => answer(id, JSON.stringify({ ok: false, error: String(error) })),
    );
  });
})();
)js";

}  // namespace kelo
