'use strict';
// Start-up and scan beacons: recorded, never answered with anything but success.

function register(router, state) {
  router.post('/api/beacon', (ctx) => {
    state.beacons.push({ body: ctx.body === undefined ? ctx.raw.toString('utf8') : ctx.body, at: Date.now() });
    return ctx.empty(204);
  });
}

module.exports = { register };
