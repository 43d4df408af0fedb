'use strict';
// Friends and friend requests: the lists the sync pass reads, sending a request, and accepting
// or rejecting one (accepting makes both friends and opens their single conversation).

const { authed } = require('../auth');

function register(router, state) {
  router.get('/api/friends', authed((ctx) => ({ friends: state.friendsOf(ctx.user.id) })));

  router.get('/api/friends/requests', authed((ctx) => ({
    requests: state.requests
      .filter((r) => r.to_id === ctx.user.id && r.status === 'pending')
      .map((r) => state.requestView(r)),
  })));

  router.post('/api/friends/requests', authed((ctx) => {
    const body = ctx.body || {};
    const target = state.users.get(body.to_user_id);
    if (!target) return ctx.error(404, '用户不存在');
    if (target.id === ctx.user.id) return ctx.error(400, '不能添加自己');
    if (state.friends.get(ctx.user.id).has(target.id)) return ctx.error(409, '已经是好友');
    const message = typeof body.message === 'string' ? body.message : '';
    return { id: state.addRequest(ctx.user.id, target.id, message).id };
  }));

  for (const answer of ['accept', 'reject']) {
    router.post(`/api/friends/requests/:reqId/${answer}`, authed((ctx) => {
      const request = state.requests.find((r) => r.id === Number(ctx.params.reqId));
      if (!request || request.to_id !== ctx.user.id) return ctx.error(404, '请求不存在');
      if (request.status !== 'pending') return ctx.error(409, '请求已处理');
      request.status = answer === 'accept' ? 'accepted' : 'rejected';
      if (answer === 'accept') {
        state.befriend(request.from_id, request.to_id);
        const exists = state.conversationsOf(request.to_id)
          .some((c) => c.type === 'single' && c.members.includes(request.from_id));
        if (!exists) state.addConversation({ members: [request.from_id, request.to_id] });
      }
      state.announce([request.from_id, request.to_id], 'friend_update', { id: request.id });
      return { ok: true };
    }));
  }
}

module.exports = { register };
