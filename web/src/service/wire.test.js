import { describe, it, expect, beforeEach, vi } from 'vitest';
import * as api from '../api.js';
import { installFakeHost, installFakeFetch } from '../test/fakeHost.js';
import { resetReloginForTests } from './http.js';

const HTTP = 'HTTP 500';

// name, call, method, path, body (undefined = none), fallback on a 500 without "error", kind
const OPERATIONS = [
  ['searchUsers', () => api.searchUsers('a b&c'), 'GET', '/api/users/search?q=a%20b%26c', undefined, HTTP, 'optional'],
  ['findByPhone', () => api.findByPhone('+86 1'), 'POST', '/api/users/by-phone', { phone: '+86 1' }, HTTP, 'optional'],
  ['createConversation', () => api.createConversation('u/1'), 'POST', '/api/conversations', { type: 'single', member_ids: ['u/1'] }, HTTP, 'optional'],
  ['fetchUserProfile', () => api.fetchUserProfile('u/1'), 'GET', '/api/users/u%2F1', undefined, HTTP, 'optional'],
  ['setFriendRemark', () => api.setFriendRemark('u1', 'Bo'), 'PATCH', '/api/friends/u1/remark', { remark: 'Bo' }, HTTP, 'optional'],
  ['blockUser', () => api.blockUser('u?1'), 'POST', '/api/blocks/u%3F1', undefined, HTTP, 'optional'],
  ['unblockUser', () => api.unblockUser('u1'), 'DELETE', '/api/blocks/u1', undefined, HTTP, 'optional'],
  ['myShareCode', () => api.myShareCode(), 'GET', '/api/users/me/qrcode', undefined, HTTP, 'optional'],
  ['userByCode', () => api.userByCode('ab#12'), 'GET', '/api/users/by-code/ab%2312', undefined, HTTP, 'optional'],
  ['rotateShareCode', () => api.rotateShareCode(), 'POST', '/api/users/me/qrcode/rotate', undefined, HTTP, 'optional'],
  ['setMyAvatar', () => api.setMyAvatar('/f/a.jpg'), 'PATCH', '/api/users/me/avatar', { avatar_url: '/f/a.jpg' }, HTTP, 'optional'],
  ['updateMyProfile', () => api.updateMyProfile({ region: 'X' }), 'PATCH', '/api/users/me/profile', { region: 'X' }, HTTP, 'optional'],
  ['uploadBlob', () => api.uploadBlob(new Blob(['x']), 'file', 'pdf'), 'POST', '/api/files?kind=file&ext=pdf', undefined, '上传失败 HTTP 500', 'optional'],
  ['uploadBlob no ext', () => api.uploadBlob(new Blob(['x']), 'voice'), 'POST', '/api/files?kind=voice', undefined, '上传失败 HTTP 500', 'optional'],
  ['createGroup', () => api.createGroup('G', ['a', 'b']), 'POST', '/api/conversations', { type: 'group', name: 'G', member_ids: ['a', 'b'] }, HTTP, 'required'],
  ['addGroupMember', () => api.addGroupMember('c/1', 'u1'), 'POST', '/api/conversations/c%2F1/members', { user_id: 'u1' }, '拉人失败', 'required'],
  ['leaveGroup', () => api.leaveGroup('c1'), 'POST', '/api/conversations/c1/leave', undefined, '退群失败', 'required'],
  ['renameGroup', () => api.renameGroup('c1', 'N'), 'PATCH', '/api/conversations/c1', { name: 'N' }, '改名失败', 'required'],
  ['fetchGroupMeta', () => api.fetchGroupMeta('c1'), 'GET', '/api/conversations/c1/members', undefined, '加载失败', 'required'],
  ['kickGroupMember', () => api.kickGroupMember('c1', 'u 2'), 'DELETE', '/api/conversations/c1/members/u%202', undefined, '操作失败', 'required'],
  ['transferOwner', () => api.transferOwner('c1', 'u2'), 'POST', '/api/conversations/c1/transfer', { user_id: 'u2' }, '操作失败', 'required'],
  ['setAnnouncement', () => api.setAnnouncement('c1', 'hi'), 'POST', '/api/conversations/c1/announcement', { text: 'hi' }, '操作失败', 'required'],
  ['fetchJoinRequests', () => api.fetchJoinRequests('c1'), 'GET', '/api/conversations/c1/join-requests', undefined, '加载失败', 'required'],
  ['approveJoinRequest', () => api.approveJoinRequest('c1', 7), 'POST', '/api/conversations/c1/join-requests/7/approve', undefined, '操作失败', 'required'],
  ['rejectJoinRequest', () => api.rejectJoinRequest('c1', 7), 'POST', '/api/conversations/c1/join-requests/7/reject', undefined, '操作失败', 'required'],
  ['createInvite', () => api.createInvite('c1'), 'POST', '/api/conversations/c1/invite', {}, '生成邀请失败', 'required'],
  ['createInvite opts', () => api.createInvite('c1', { need_approval: true }), 'POST', '/api/conversations/c1/invite', { need_approval: true }, '生成邀请失败', 'required'],
  ['inviteInfo', () => api.inviteInfo('AbC/1'), 'GET', '/api/invite/AbC%2F1/info', undefined, '邀请码无效', 'public'],
  ['joinByInvite', () => api.joinByInvite('abc'), 'GET', '/api/invite/abc', undefined, '加入失败', 'required'],
  ['createPoll', () => api.createPoll('c1', 'Q', ['x', 'y'], true), 'POST', '/api/conversations/c1/polls', { question: 'Q', options: ['x', 'y'], multiple: true }, '发起失败', 'required'],
  ['fetchPoll', () => api.fetchPoll(3), 'GET', '/api/polls/3', undefined, '加载失败', 'required'],
  ['votePoll', () => api.votePoll(3, [0, 2]), 'POST', '/api/polls/3/vote', { option_idxs: [0, 2] }, '投票失败', 'required'],
  ['closePoll', () => api.closePoll(3), 'POST', '/api/polls/3/close', undefined, '操作失败', 'required'],
  ['fetchMoments', () => api.fetchMoments(), 'GET', '/api/moments?', undefined, '加载失败', 'required'],
  ['fetchMoments before+mine', () => api.fetchMoments(41, true), 'GET', '/api/moments?before_id=41&mine=true', undefined, '加载失败', 'required'],
  ['fetchMoments author', () => api.fetchMoments(0, false, 'u7'), 'GET', '/api/moments?author=u7', undefined, '加载失败', 'required'],
  ['fetchMoments all', () => api.fetchMoments(5, true, 'u&7'), 'GET', '/api/moments?before_id=5&mine=true&author=u%267', undefined, '加载失败', 'required'],
  ['publishMoment', () => api.publishMoment('hi', ['/a']), 'POST', '/api/moments', { content: 'hi', image_urls: ['/a'] }, '发表失败', 'required'],
  ['deleteMoment', () => api.deleteMoment(9), 'DELETE', '/api/moments/9', undefined, '删除失败', 'required'],
  ['toggleMomentLike', () => api.toggleMomentLike(9), 'POST', '/api/moments/9/like', undefined, '操作失败', 'required'],
  ['fetchMomentComments', () => api.fetchMomentComments(9), 'GET', '/api/moments/9/comments', undefined, '加载失败', 'required'],
  ['addMomentComment', () => api.addMomentComment(9, 'c'), 'POST', '/api/moments/9/comments', { content: 'c', reply_to_comment_id: null }, '评论失败', 'required'],
  ['addMomentComment reply', () => api.addMomentComment(9, 'c', 4), 'POST', '/api/moments/9/comments', { content: 'c', reply_to_comment_id: 4 }, '评论失败', 'required'],
  ['deleteMomentComment', () => api.deleteMomentComment(4), 'DELETE', '/api/moments/comments/4', undefined, '删除失败', 'required'],
  ['fetchNotifications', () => api.fetchNotifications(), 'GET', '/api/notifications', undefined, '加载失败', 'required'],
  ['updateLocation', () => api.updateLocation(31.2, 121.5), 'PUT', '/api/nearby/location', { latitude: 31.2, longitude: 121.5 }, '上报失败', 'required'],
  ['getNearbyUsers', () => api.getNearbyUsers(), 'GET', '/api/nearby/users', undefined, '查询失败', 'required'],
  ['getNearbyUsers radius', () => api.getNearbyUsers(5), 'GET', '/api/nearby/users?radius_km=5', undefined, '查询失败', 'required'],
];

beforeEach(() => {
  resetReloginForTests();
  window.alert = vi.fn();
});

describe('REST operations on the wire', () => {
  it.each(OPERATIONS)('%s sends its request', async (_name, call, method, path, body, _fallback, kind) => {
    installFakeHost({ kv: { token: 'tk' }, sync_all: null });
    const requests = installFakeFetch(() => ({ status: 200, body: '{"id":"x","code":"c","url":"/u","users":[]}' }));
    await call();
    expect(requests).toHaveLength(1);
    const [r] = requests;
    expect(r.url).toBe(api.BASE + path);
    expect(r.method).toBe(method);
    expect(r.body).toEqual(body);
    if (kind === 'public') expect(r.headers).toEqual({});
    else expect(r.headers.Authorization).toBe('Bearer tk');
    if (kind === 'required') expect(r.headers['Content-Type']).toBe('application/json');
    if (kind === 'optional') expect('Content-Type' in r.headers).toBe(body !== undefined);
  });

  it.each(OPERATIONS)('%s rejects with its fallback text', async (_name, call, _m, _p, _b, fallback) => {
    installFakeHost({ kv: { token: 'tk' } });
    installFakeFetch(() => ({ status: 500, body: 'not json' }));
    await expect(call()).rejects.toThrow(new Error(fallback));
  });

  it.each(OPERATIONS)('%s rejects with the service error text', async (_name, call) => {
    installFakeHost({ kv: { token: 'tk' } });
    installFakeFetch(() => ({ status: 400, body: '{"error":"不行"}' }));
    await expect(call()).rejects.toThrow(new Error('不行'));
  });

  it('sends the token-optional calls without a token and treats 401 as a plain failure', async () => {
    const host = installFakeHost({});
    const requests = installFakeFetch(() => ({ status: 401, body: '' }));
    await expect(api.searchUsers('ab')).rejects.toThrow(new Error('HTTP 401'));
    expect(requests[0].headers).toEqual({});
    expect(host.names()).not.toContain('logout');
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('uploads the raw bytes and sets no content type', async () => {
    installFakeHost({ kv: { token: 'tk' } });
    const requests = installFakeFetch(() => ({ status: 200, body: '{"url":"/files/1.pdf"}' }));
    const blob = new Blob(['%PDF'], { type: 'application/pdf' });
    expect(await api.uploadBlob(blob, 'file', 'pdf')).toBe('/files/1.pdf');
    expect(requests[0].rawBody).toBe(blob);
    expect(requests[0].headers).toEqual({ Authorization: 'Bearer tk' });
  });
});

describe('what the operations resolve to', () => {
  const answers = [
    ['findByPhone without user', () => api.findByPhone('1'), '{}', []],
    ['findByPhone with user', () => api.findByPhone('1'), '{"user":{"id":"u1"}}', [{ id: 'u1' }]],
    ['blockUser empty answer', () => api.blockUser('u1'), '', false],
    ['blockUser was friend', () => api.blockUser('u1'), '{"was_friend":1}', true],
    ['setFriendRemark absent', () => api.setFriendRemark('u1', 'x'), '{}', null],
    ['searchUsers absent', () => api.searchUsers('ab'), '{}', []],
    ['createInvite', () => api.createInvite('c1'), '{"code":"k","url":"u"}', { code: 'k', url: 'u', need_approval: false }],
    ['fetchMoments absent', () => api.fetchMoments(), '{"has_more":1}', { moments: [], has_more: true }],
    ['toggleMomentLike', () => api.toggleMomentLike(1), '{}', false],
    ['getNearbyUsers', () => api.getNearbyUsers(), '{"users":[{"id":"n"}]}', [{ id: 'n' }]],
  ];
  it.each(answers)('%s', async (_name, call, body, expected) => {
    installFakeHost({ kv: { token: 'tk' } });
    installFakeFetch(() => ({ status: 200, body }));
    expect(await call()).toEqual(expected);
  });

  it('reads the profile answers strictly', async () => {
    installFakeHost({ kv: { token: 'tk' } });
    installFakeFetch(() => ({ status: 200, body: 'oops' }));
    await expect(api.setMyAvatar('/a')).rejects.toThrow(SyntaxError);
    await expect(api.updateMyProfile({ nickname: 'n' })).rejects.toThrow(SyntaxError);
  });

  it('reports no failure of read marks, but always one of clearing the location', async () => {
    installFakeHost({ kv: { token: 'tk' } });
    installFakeFetch(() => ({ status: 403, body: '{"error":"forbidden"}' }));
    await expect(api.markNotifRead('n/1')).resolves.toBeUndefined();
    await expect(api.markAllNotifsRead()).resolves.toBeUndefined();
    await expect(api.clearLocation()).rejects.toThrow(new Error('清除失败'));
  });

  it('marks notifications read on their own paths', async () => {
    installFakeHost({ kv: { token: 'tk' } });
    const requests = installFakeFetch();
    await api.markNotifRead('n/1');
    await api.markAllNotifsRead();
    expect(requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      'POST /api/notifications/n%2F1/read',
      'POST /api/notifications/read-all',
    ]);
  });
});

describe('group operations followed by a sync pass', () => {
  it.each([
    ['createGroup', () => api.createGroup('G', ['a'])],
    ['addGroupMember', () => api.addGroupMember('c1', 'u1')],
    ['leaveGroup', () => api.leaveGroup('c1')],
    ['renameGroup', () => api.renameGroup('c1', 'N')],
  ])('%s runs one pass and resolves even when it fails', async (_name, call) => {
    const host = installFakeHost({ kv: { token: 'tk' } });
    host.reject('sync_all', 'offline');
    installFakeFetch(() => ({ status: 200, body: '{"id":"g1"}' }));
    await call();
    expect(host.callsOf('sync_all')).toHaveLength(1);
  });
});
