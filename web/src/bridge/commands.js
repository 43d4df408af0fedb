import { invokeCommand } from './host.js';

// Thin wrappers over the native commands: they build the argument object (camelCase keys,
// null for an option the caller left out) and shape a few answers; the commands own the logic.

const opt = (value) => (value === undefined ? null : value);

export const kvGet = (key) => invokeCommand('kv_get', { key });
export const kvSet = (key, value) => invokeCommand('kv_set', { key, value }).then(() => undefined);

// An unreadable "user" entry counts as no user: the page then offers the sign-in page instead
// of failing for good on a record it cannot use.
export async function currentUser() {
  const text = await kvGet('user');
  if (!text) return null;
  try {
    const user = JSON.parse(text);
    return user && typeof user === 'object' && !Array.isArray(user) ? user : null;
  } catch {
    return null;
  }
}

export const setCurrentUser = (user) => kvSet('user', JSON.stringify(user));

export async function getToken() {
  const token = await kvGet('token');
  return typeof token === 'string' && token !== '' ? token : null;
}

export const hasToken = async () => (await getToken()) !== null;

const nothing = () => undefined;

export const syncAll = () => invokeCommand('sync_all', {}).then(nothing);
export const doLogout = () => invokeCommand('logout', {}).then(nothing);
export const startWs = () => invokeCommand('start_ws', {});
export const stopWs = () => invokeCommand('stop_ws', {});
export const bootError = () => invokeCommand('boot_error', {});

export const localConversations = () => invokeCommand('local_conversations', {});
export const localMessages = (convId, limit = 100) => invokeCommand('local_messages', { convId, limit });

export const sendMessage = (convId, content, opts = {}) =>
  invokeCommand('send_message', {
    convId,
    content,
    kind: opt(opts.kind),
    mediaUrl: opt(opts.mediaUrl),
    replyTo: opt(opts.replyTo),
    burn: opt(opts.burn),
  });

export const recallMessage = (convId, msgId) => invokeCommand('recall_message', { convId, msgId }).then(nothing);
export const burnMessage = (convId, msgId) => invokeCommand('burn_message', { convId, msgId }).then(nothing);
export const editMessage = (convId, msgId, content) =>
  invokeCommand('edit_message', { convId, msgId, content }).then(nothing);
export const sendTyping = (convId) => invokeCommand('send_typing', { convId }).then(nothing);
export const searchMessages = (q) => invokeCommand('search_messages', { q });
export const searchConvMessages = (convId, q, kind) => invokeCommand('search_conv_messages', { convId, q, kind });
export const clearConvHistory = (convId) => invokeCommand('clear_conv_history', { convId });
export const localFriends = () => invokeCommand('local_friends', {});
export const localFriendRequests = () => invokeCommand('local_friend_requests', {});
export const localConvMembers = (convId) => invokeCommand('local_conv_members', { convId });
export const sendFriendRequest = (toUid, message) =>
  invokeCommand('send_friend_request', { toUid, message }).then(nothing);
export const respondFriendRequest = (reqId, accept) =>
  invokeCommand('respond_friend_request', { reqId, accept }).then(nothing);
export const setConvFlag = (convId, flag, value) => invokeCommand('set_conv_flag', { convId, flag, value }).then(nothing);
export const addFavorite = (itemType, itemId, convId, snapshot, senderName) =>
  invokeCommand('add_favorite', { itemType, itemId, convId, snapshot, senderName }).then(nothing);
export const removeFavorite = (itemType, itemId) => invokeCommand('remove_favorite', { itemType, itemId }).then(nothing);
export const isFavorited = (itemType, itemId) => invokeCommand('is_favorited', { itemType, itemId });
export const getFavorites = () => invokeCommand('get_favorites', {});
export const downloadMedia = (url) => invokeCommand('download_media', { url }).then(nothing);
export const getCachedMedia = (url) => invokeCommand('get_cached_media', { url });
export const mediaCacheSize = () => invokeCommand('media_cache_size', {});
export const checkUpdate = () => invokeCommand('check_update', {});
export const doUpdate = () => invokeCommand('do_update', {}).then(nothing);

export const aiConfigGet = () => invokeCommand('ai_config_get', {});
export const aiConfigSet = (cfg) => invokeCommand('ai_config_set', { cfg });
export const aiListModels = () => invokeCommand('ai_models', {});
export const aiChat = (messages, token, model) => invokeCommand('ai_chat', { messages, token, model: opt(model) });
export const aiTest = () => invokeCommand('ai_test', {});
