import { authed, expectOk, enc } from './http.js';

const moment = (momentId) => `/api/moments/${enc(momentId)}`;

export async function fetchMoments(beforeId, mine = false, author) {
  const query = [];
  if (beforeId) query.push(`before_id=${enc(String(beforeId))}`);
  if (mine) query.push('mine=true');
  if (author) query.push(`author=${enc(author)}`);
  const body = await expectOk(await authed(`/api/moments?${query.join('&')}`), '加载失败');
  return { ...body, moments: body.moments ?? [], has_more: Boolean(body.has_more) };
}

export async function publishMoment(content, imageUrls) {
  await expectOk(await authed('/api/moments', 'POST', { content, image_urls: imageUrls }), '发表失败');
}

export async function deleteMoment(momentId) {
  await expectOk(await authed(moment(momentId), 'DELETE'), '删除失败');
}

export async function toggleMomentLike(momentId) {
  return Boolean((await expectOk(await authed(`${moment(momentId)}/like`, 'POST'), '操作失败')).liked);
}

export async function fetchMomentComments(momentId) {
  return (await expectOk(await authed(`${moment(momentId)}/comments`), '加载失败')).comments ?? [];
}

export async function addMomentComment(momentId, content, replyToCommentId) {
  const body = { content, reply_to_comment_id: replyToCommentId ?? null };
  await expectOk(await authed(`${moment(momentId)}/comments`, 'POST', body), '评论失败');
}

export async function deleteMomentComment(commentId) {
  await expectOk(await authed(`/api/moments/comments/${enc(commentId)}`, 'DELETE'), '删除失败');
}
