'use strict';
// Media files by their path: the seeded images and whatever other routes stored.

function register(router, state) {
  router.get('/uploads/:name', (ctx) => {
    const file = state.media.get(ctx.params.name);
    if (!file) return ctx.error(404, 'not found');
    return ctx.send(200, file.bytes, file.type);
  });
}

module.exports = { register };
