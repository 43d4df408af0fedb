'use strict';
// The native client's conversation calls: the list, members, messages after an id, sending,
// editing, burning, recalling, typing notices and the pin and mute flags.

const { authed } = require('../auth');

function register(router, state) {
  // Resolves the conversation of the path for the signed-in member, or answers 404.
  const inConversation = (handler) => authed((ctx) => {
    const conversation = state.conversationFor(ctx.user.id, ctx.params.id);
    if (!conversation) return ctx.error(404, 'conversation not found');
    return handler(ctx, conversation);
  });
  const ownMessage = (handler) => inConversation((ctx, conversation) => {
    const message = state.findMessage(conversation.id, Number(ctx.params.msgId));
    if (!message) return ctx.error(404, 'message not found');
    if (message.sender_id !== ctx.user.id) return ctx.error(403, 'not your message');
    return handler(ctx, conversation, message);
  });

  router.get('/api/conversations', authed((ctx) => ({
    conversations: state.conversationsOf(ctx.user.id).map((c) => state.conversationView(c, ctx.user.id)),
  })));

  router.get('/api/conversations/:id/members', inConversation((ctx, conversation) => ({
    meta: {
      announcement: conversation.announcement,
      active_members: conversation.members.length,
      milestones: { polls: conversation.members.length >= 3 },
      cap: 500,
    },
    members: conversation.members.map((id) => ({
      ...state.personCard(id),
      role: id === conversation.owner ? 'owner' : 'member',
      is_owner: id === conversation.owner,
    })),
  })));

  router.get('/api/conversations/:id/messages', inConversation((ctx, conversation) => {
    const afterId = Number(ctx.query.get('after_id') || 0);
    const messages = state.messagesAfter(conversation.id, Number.isFinite(afterId) ? afterId : 0, ctx.user.id);
    return { messages };
  }));

  router.post('/api/conversations/:id/messages', inConversation((ctx, conversation) => {
    const body = ctx.body;
    if (!body || typeof body.content !== 'string') return ctx.error(400, 'content required');
    return state.postMessage(conversation, ctx.user.id, body);
  }));

  router.patch('/api/conversations/:id/messages/:msgId', ownMessage((ctx, conversation, message) => {
    if (!ctx.body || typeof ctx.body.content !== 'string') return ctx.error(400, 'content required');
    if (message.recalled_at) return ctx.error(409, 'message was recalled');
    message.content = ctx.body.content;
    message.edited_at = new Date().toISOString();
    state.messageChanged(conversation, message, 'message_edited');
    return { ok: true };
  }));

  router.post('/api/conversations/:id/messages/:msgId/burn', inConversation((ctx, conversation) => {
    const message = state.findMessage(conversation.id, Number(ctx.params.msgId));
    if (!message) return ctx.error(404, 'message not found');
    if (!message.burned_at) {
      message.burned_at = new Date().toISOString();
      message.content = '[已焚毁]';
      message.media_url = null;
      state.messageChanged(conversation, message, 'message_burned');
    }
    return { ok: true };
  }));

  router.post('/api/conversations/:id/messages/:msgId/recall', ownMessage((ctx, conversation, message) => {
    if (Date.now() - Date.parse(message.created_at) > 2 * 60 * 1000) {
      return ctx.error(400, '超过两分钟，无法撤回');
    }
    if (!message.recalled_at) message.recalled_at = new Date().toISOString();
    state.messageChanged(conversation, message, 'message_recalled');
    return { ok: true };
  }));

  router.post('/api/conversations/:id/typing', inConversation((ctx, conversation) => {
    const others = conversation.members.filter((id) => id !== ctx.user.id);
    state.announce(others, 'typing', { conversation_id: conversation.id, user_id: ctx.user.id });
    return { ok: true };
  }));

  for (const flag of ['pin', 'mute']) {
    router.post(`/api/conversations/:id/${flag}`, inConversation((ctx, conversation) => {
      if (!ctx.body || typeof ctx.body.value !== 'boolean') return ctx.error(400, 'value required');
      const set = flag === 'pin' ? conversation.pinned : conversation.muted;
      if (ctx.body.value) set.add(ctx.user.id);
      else set.delete(ctx.user.id);
      return { ok: true };
    }));
  }
}

module.exports = { register };
