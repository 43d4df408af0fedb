// The only module that touches the host object the native program injects into the page.
// Every facility answers a promise, also when the host is missing (a plain browser tab), so
// callers handle one failure path.

function host() {
  const h = typeof window !== 'undefined' ? window.keloHost : undefined;
  if (!h) throw 'kelo host unavailable';
  return h;
}

export function invokeCommand(name, args = {}) {
  try {
    return Promise.resolve(host().invokeCommand(name, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listenEvent(name, handler) {
  try {
    return Promise.resolve(host().listenEvent(name, handler));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function unlistenEvent(name, id) {
  try {
    return Promise.resolve(host().unlistenEvent(name, id));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function localFileUrl(path) {
  return host().localFileUrl(path);
}

// The program's own dialogs (alert, confirm, prompt) label their buttons in the page's language.
export function reportLanguage(language) {
  try {
    window.webkit.messageHandlers.keloLanguage.postMessage(String(language));
  } catch {
    // A plain browser tab has no program to tell.
  }
}
