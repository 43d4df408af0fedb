'use strict';
// Wraps a handler that needs a signed-in user: without a token that names one, 401.

function authed(handler) {
  return (ctx) => {
    if (!ctx.user) return ctx.error(401, 'unauthorized');
    return handler(ctx);
  };
}

module.exports = { authed };
