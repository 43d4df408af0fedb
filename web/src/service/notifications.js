import { authed, expectOk, enc } from './http.js';

export async function fetchNotifications() {
  return expectOk(await authed('/api/notifications'), '加载失败');
}

// Read marks are best effort: only a missing sign-in is reported.
export async function markNotifRead(id) {
  await authed(`/api/notifications/${enc(id)}/read`, 'POST');
}

export async function markAllNotifsRead() {
  await authed('/api/notifications/read-all', 'POST');
}

export async function updateLocation(latitude, longitude, gender, signature) {
  const body = { latitude, longitude };
  if (gender !== undefined) body.gender = gender;
  if (signature !== undefined) body.signature = signature;
  await expectOk(await authed('/api/nearby/location', 'PUT', body), '上报失败');
}

export async function getNearbyUsers(radiusKm) {
  const path = radiusKm ? `/api/nearby/users?radius_km=${enc(String(radiusKm))}` : '/api/nearby/users';
  return (await expectOk(await authed(path), '查询失败')).users ?? [];
}

export async function clearLocation() {
  const res = await authed('/api/nearby/location', 'DELETE');
  if (res.status < 200 || res.status > 299) throw new Error('清除失败');
}
