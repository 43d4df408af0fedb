// A stand-in for the host object the native program injects: it records every command,
// answers from a table (values, functions, or rejections) and lets a test emit events.

export function installFakeHost(answers = {}) {
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  const kv = { ...(answers.kv || {}) };
  const table = {
    kv_get: ({ key }) => (key in kv ? kv[key] : null),
    kv_set: ({ key, value }) => {
      kv[key] = value;
      return null;
    },
    ...answers,
  };
  delete table.kv;

  const host = {
    calls,
    kv,
    names: () => calls.map((c) => c.name),
    callsOf: (name) => calls.filter((c) => c.name === name),
    answer(name, value) {
      table[name] = value;
    },
    reject(name, error) {
      table[name] = () => {
        throw { rejected: error };
      };
    },
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
    emit(event, payload = null) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
    invokeCommand(name, args = {}) {
      calls.push({ name, args });
      const entry = table[name];
      try {
        const value = typeof entry === 'function' ? entry(args) : entry === undefined ? null : entry;
        return Promise.resolve(value);
      } catch (e) {
        return Promise.reject(e && 'rejected' in e ? e.rejected : e);
      }
    },
    listenEvent(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return Promise.resolve(() => listeners.delete(id));
    },
    unlistenEvent(event, id) {
      listeners.delete(id);
      return Promise.resolve();
    },
    localFileUrl: (path) => 'asset://localhost/' + encodeURIComponent(path),
  };
  window.keloHost = host;
  return host;
}

// Records every request made with fetch and answers from a handler (status, body text).
export function installFakeFetch(handler = () => ({ status: 200, body: '{}' })) {
  const requests = [];
  const fake = async (url, init = {}) => {
    const request = {
      url,
      path: url.replace(/^https?:\/\/[^/]+/, ''),
      method: init.method || 'GET',
      headers: { ...(init.headers || {}) },
      rawBody: init.body,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
    };
    requests.push(request);
    const { status = 200, body = '{}' } = (await handler(request)) || {};
    return new Response(status === 204 ? null : body, { status });
  };
  globalThis.fetch = fake;
  return requests;
}
