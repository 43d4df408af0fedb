import { describe, it, expect, beforeEach, vi } from 'vitest';
import { authedFetch, forceRelogin, resetReloginForTests } from './http.js';
import { fetchNotifications } from './notifications.js';
import { fetchMoments } from './moments.js';
import { installFakeHost, installFakeFetch } from '../test/fakeHost.js';

let reload;

beforeEach(() => {
  resetReloginForTests();
  window.alert = vi.fn();
  reload = vi.fn();
  Object.defineProperty(window, 'location', { configurable: true, value: { reload } });
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('forced sign-out', () => {
  it('without a token rejects at once and alerts once for several failures', async () => {
    const host = installFakeHost({});
    const requests = installFakeFetch();
    await expect(fetchNotifications()).rejects.toThrow(new Error('未登录（/api/notifications）'));
    await expect(fetchMoments()).rejects.toThrow(new Error('未登录（/api/moments?）'));
    await settle();
    expect(requests).toEqual([]);
    expect(window.alert).toHaveBeenCalledTimes(1);
    expect(window.alert).toHaveBeenCalledWith('请先登录（/api/notifications）');
    expect(host.callsOf('logout')).toHaveLength(1);
    expect(host.callsOf('stop_ws')).toHaveLength(1);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('names an expired sign-in when a user record is stored', async () => {
    installFakeHost({ kv: { user: '{"id":"u1"}' } });
    installFakeFetch();
    await expect(fetchNotifications()).rejects.toThrow();
    await settle();
    expect(window.alert).toHaveBeenCalledWith('登录已过期，请重新登录（/api/notifications）');
  });

  it('a 401 answer starts the sign-out and the operation fails with its own text', async () => {
    const host = installFakeHost({ kv: { token: 'tk', user: '{"id":"u1"}' } });
    installFakeFetch(() => ({ status: 401, body: '' }));
    await expect(fetchNotifications()).rejects.toThrow(new Error('加载失败'));
    await settle();
    expect(host.names()).toContain('logout');
    expect(window.alert).toHaveBeenCalledTimes(1);
  });

  it('goes on when the store cannot be read or the sign-out fails', async () => {
    const host = installFakeHost({});
    host.reject('kv_get', 'locked');
    host.reject('logout', 'failed');
    await forceRelogin();
    expect(window.alert).toHaveBeenCalledWith('请先登录');
    expect(reload).toHaveBeenCalled();
  });

  it('authedFetch lays given headers over its own and returns the raw answer', async () => {
    installFakeHost({ kv: { token: 'tk' } });
    const requests = installFakeFetch(() => ({ status: 204 }));
    const res = await authedFetch('/api/x', { method: 'POST', body: '{}', headers: { 'X-A': '1' } });
    expect(res.status).toBe(204);
    expect(requests[0].headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tk', 'X-A': '1' });
  });
});
