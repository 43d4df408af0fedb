'use strict';
// A small method-and-path router. Patterns name their parameters with ":" ("/api/x/:id"); a
// handler gets one context and answers with ctx.json(), ctx.send() or ctx.empty(), or returns
// nothing for an empty 204.

function compile(pattern) {
  const names = [];
  const source = pattern
    .split('/')
    .map((part) => {
      if (!part.startsWith(':')) return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      names.push(part.slice(1));
      return '([^/]*)';
    })
    .join('/');
  return { regex: new RegExp(`^${source}$`), names };
}

// A malformed escape stays as it came, so the route answers 404 for an id nobody has.
function decodeSegment(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function createRouter() {
  const routes = [];
  const router = {
    add(method, pattern, handler) {
      routes.push({ method, pattern, handler, ...compile(pattern) });
    },
    match(method, path) {
      let pathKnown = false;
      for (const route of routes) {
        const found = route.regex.exec(path);
        if (!found) continue;
        pathKnown = true;
        if (route.method !== method) continue;
        const params = {};
        route.names.forEach((name, i) => {
          params[name] = decodeSegment(found[i + 1]);
        });
        return { route, params };
      }
      return { pathKnown };
    },
  };
  for (const method of ['get', 'post', 'put', 'patch', 'delete']) {
    router[method] = (pattern, handler) => router.add(method.toUpperCase(), pattern, handler);
  }
  return router;
}

module.exports = { createRouter };
