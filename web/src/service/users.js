import { optionalCall, expectOk, expectOkStrict, expectStatus, enc } from './http.js';

export async function searchUsers(q) {
  const body = await expectOk(await optionalCall(`/api/users/search?q=${enc(q)}`));
  return body.users ?? [];
}

export async function findByPhone(phone) {
  const body = await expectOk(await optionalCall('/api/users/by-phone', 'POST', { phone }));
  return body.user ? [body.user] : [];
}

export async function createConversation(uid) {
  const body = await expectOk(await optionalCall('/api/conversations', 'POST', { type: 'single', member_ids: [uid] }));
  return body.id;
}

export async function fetchUserProfile(uid) {
  return expectOk(await optionalCall(`/api/users/${enc(uid)}`));
}

export async function setFriendRemark(uid, remark) {
  const body = await expectOk(await optionalCall(`/api/friends/${enc(uid)}/remark`, 'PATCH', { remark }));
  return body.remark ?? null;
}

export async function blockUser(uid) {
  const body = await expectOk(await optionalCall(`/api/blocks/${enc(uid)}`, 'POST'));
  return Boolean(body.was_friend);
}

export async function unblockUser(uid) {
  await expectStatus(await optionalCall(`/api/blocks/${enc(uid)}`, 'DELETE'));
}

export async function myShareCode() {
  return (await expectOk(await optionalCall('/api/users/me/qrcode'))).code;
}

export async function userByCode(code) {
  return expectOk(await optionalCall(`/api/users/by-code/${enc(code)}`));
}

export async function rotateShareCode() {
  return (await expectOk(await optionalCall('/api/users/me/qrcode/rotate', 'POST'))).code;
}

export async function setMyAvatar(avatarUrl) {
  return expectOkStrict(await optionalCall('/api/users/me/avatar', 'PATCH', { avatar_url: avatarUrl }));
}

export async function updateMyProfile(fields) {
  return expectOkStrict(await optionalCall('/api/users/me/profile', 'PATCH', fields));
}
