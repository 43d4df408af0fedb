import { authed, bareGet, expectOk, enc } from './http.js';
import { syncAll } from '../bridge/commands.js';

const conv = (convId) => `/api/conversations/${enc(convId)}`;

// The service has already changed when these passes run; a failed pass is caught up by the
// refresh cycle, so it does not make the operation look failed.
const syncAfter = () => syncAll().catch(() => {});

export async function createGroup(name, memberIds) {
  const body = await expectOk(await authed('/api/conversations', 'POST', { type: 'group', name, member_ids: memberIds }));
  await syncAfter();
  return body.id;
}

export async function addGroupMember(convId, userId) {
  await expectOk(await authed(`${conv(convId)}/members`, 'POST', { user_id: userId }), '拉人失败');
  await syncAfter();
}

export async function leaveGroup(convId) {
  await expectOk(await authed(`${conv(convId)}/leave`, 'POST'), '退群失败');
  await syncAfter();
}

export async function renameGroup(convId, name) {
  await expectOk(await authed(conv(convId), 'PATCH', { name }), '改名失败');
  await syncAfter();
}

export async function fetchGroupMeta(convId) {
  return expectOk(await authed(`${conv(convId)}/members`), '加载失败');
}

export async function kickGroupMember(convId, uid) {
  await expectOk(await authed(`${conv(convId)}/members/${enc(uid)}`, 'DELETE'), '操作失败');
}

export async function transferOwner(convId, uid) {
  await expectOk(await authed(`${conv(convId)}/transfer`, 'POST', { user_id: uid }), '操作失败');
}

export async function setAnnouncement(convId, text) {
  await expectOk(await authed(`${conv(convId)}/announcement`, 'POST', { text }), '操作失败');
}

export async function fetchJoinRequests(convId) {
  return (await expectOk(await authed(`${conv(convId)}/join-requests`), '加载失败')).requests ?? [];
}

const joinRequest = (convId, requestId, verb) => `${conv(convId)}/join-requests/${enc(requestId)}/${verb}`;

export async function approveJoinRequest(convId, requestId) {
  await expectOk(await authed(joinRequest(convId, requestId, 'approve'), 'POST'), '操作失败');
}

export async function rejectJoinRequest(convId, requestId) {
  await expectOk(await authed(joinRequest(convId, requestId, 'reject'), 'POST'), '操作失败');
}

export async function createInvite(convId, opts) {
  const body = await expectOk(await authed(`${conv(convId)}/invite`, 'POST', opts || {}), '生成邀请失败');
  return { code: body.code, url: body.url, need_approval: Boolean(body.need_approval) };
}

export async function inviteInfo(code) {
  return expectOk(await bareGet(`/api/invite/${enc(code)}/info`), '邀请码无效');
}

export async function joinByInvite(code) {
  return expectOk(await authed(`/api/invite/${enc(code)}`), '加入失败');
}

export async function createPoll(convId, question, options, multiple) {
  await expectOk(await authed(`${conv(convId)}/polls`, 'POST', { question, options, multiple }), '发起失败');
}

export async function fetchPoll(pollId) {
  return expectOk(await authed(`/api/polls/${enc(pollId)}`), '加载失败');
}

export async function votePoll(pollId, optionIdxs) {
  await expectOk(await authed(`/api/polls/${enc(pollId)}/vote`, 'POST', { option_idxs: optionIdxs }), '投票失败');
}

export async function closePoll(pollId) {
  await expectOk(await authed(`/api/polls/${enc(pollId)}/close`, 'POST'), '操作失败');
}
