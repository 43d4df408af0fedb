import { describe, it, expect, beforeEach } from 'vitest';
import { render, screen, waitFor, act } from '@testing-library/react';
import * as api from '../api.js';
import { mediaSrcCache } from './media.js';
import { installFakeHost } from '../test/fakeHost.js';

beforeEach(() => mediaSrcCache.clear());

describe('command wrappers', () => {
  it.each([
    ['sendMessage with only a text', () => api.sendMessage('c1', 'hi'), 'send_message', { convId: 'c1', content: 'hi', kind: null, mediaUrl: null, replyTo: null, burn: null }],
    ['sendMessage with options', () => api.sendMessage('c1', '[图片]', { kind: 'image', mediaUrl: '/f/1', burn: true }), 'send_message', { convId: 'c1', content: '[图片]', kind: 'image', mediaUrl: '/f/1', replyTo: null, burn: true }],
    ['localMessages default limit', () => api.localMessages('c1'), 'local_messages', { convId: 'c1', limit: 100 }],
    ['aiChat without model', () => api.aiChat([{ role: 'user', content: 'x' }], 'tok'), 'ai_chat', { messages: [{ role: 'user', content: 'x' }], token: 'tok', model: null }],
    ['setConvFlag', () => api.setConvFlag('c1', 'mute', true), 'set_conv_flag', { convId: 'c1', flag: 'mute', value: true }],
    ['addFavorite', () => api.addFavorite('message', 5, 'c1', '{}', 'Ann'), 'add_favorite', { itemType: 'message', itemId: 5, convId: 'c1', snapshot: '{}', senderName: 'Ann' }],
    ['respondFriendRequest', () => api.respondFriendRequest(3, false), 'respond_friend_request', { reqId: 3, accept: false }],
    ['aiConfigSet', () => api.aiConfigSet({ provider: 'x' }), 'ai_config_set', { cfg: { provider: 'x' } }],
    ['syncAll', () => api.syncAll(), 'sync_all', {}],
  ])('%s', async (_name, call, command, args) => {
    const host = installFakeHost({});
    await call();
    expect(host.calls).toEqual([{ name: command, args }]);
  });

  it.each([
    ['', null, false],
    [null, null, false],
    ['{"id":"u1"}', { id: 'u1' }, true],
    ['not json', null, true],
    ['"text"', null, true],
  ])('user entry %j reads as %j; a token entry of the same text counts as %s', async (text, user, token) => {
    installFakeHost({ kv: { user: text, token: text } });
    expect(await api.currentUser()).toEqual(user);
    expect(await api.hasToken()).toBe(token);
  });

  it('passes a rejection through as the plain text the native side sent', async () => {
    const host = installFakeHost({});
    host.reject('send_message', '未登录');
    await expect(api.sendMessage('c1', 'x')).rejects.toBe('未登录');
  });

  it('rejects instead of throwing when the host is missing', async () => {
    await expect(api.localConversations()).rejects.toBeDefined();
    await expect(api.listenEvent('db-updated', () => {})).rejects.toBeDefined();
  });
});

describe('media', () => {
  it.each([
    ['/files/a.jpg', `${api.BASE}/files/a.jpg`],
    ['https://cdn.example/a.jpg', 'https://cdn.example/a.jpg'],
    ['http://127.0.0.1/a.jpg', 'http://127.0.0.1/a.jpg'],
  ])('mediaSrc(%s)', (path, src) => {
    expect(api.mediaSrc(path)).toBe(src);
  });

  it('resolves a cached copy to the local asset address and remembers it', async () => {
    const host = installFakeHost({ get_cached_media: '/home/u/.config/kelo/media/u1/ab.jpg' });
    const first = await api.resolveMediaSrc('/files/ab.jpg');
    expect(first).toBe('asset://localhost/%2Fhome%2Fu%2F.config%2Fkelo%2Fmedia%2Fu1%2Fab.jpg');
    expect(await api.resolveMediaSrc('/files/ab.jpg')).toBe(first);
    expect(host.callsOf('get_cached_media')).toHaveLength(1);
  });

  it('falls back to the service copy on a miss or a failure, remembering nothing', async () => {
    const host = installFakeHost({ get_cached_media: null });
    expect(await api.resolveMediaSrc('/f/1')).toBe(`${api.BASE}/f/1`);
    host.reject('get_cached_media', 'no store');
    expect(await api.resolveMediaSrc('/f/1')).toBe(`${api.BASE}/f/1`);
    expect(mediaSrcCache.size).toBe(0);
  });

  it('clearing the media cache forgets the local addresses, also when the command fails', async () => {
    const host = installFakeHost({ get_cached_media: '/cache/x.jpg' });
    await api.resolveMediaSrc('/f/x');
    await api.clearMediaCache();
    expect(host.callsOf('clear_media_cache')).toHaveLength(1);
    host.answer('get_cached_media', null);
    expect(await api.resolveMediaSrc('/f/x')).toBe(`${api.BASE}/f/x`);

    host.answer('get_cached_media', '/cache/x.jpg');
    await api.resolveMediaSrc('/f/x');
    host.reject('clear_media_cache', 'busy');
    await expect(api.clearMediaCache()).rejects.toBe('busy');
    expect(mediaSrcCache.size).toBe(0);
  });

  it('MediaImage shows the service copy, asks for a download once, and shows the local copy next time', async () => {
    const host = installFakeHost({ get_cached_media: null });
    const { unmount } = render(<api.MediaImage url="/f/p.jpg" alt="p" />);
    expect(screen.getByAltText('p').getAttribute('src')).toBe(`${api.BASE}/f/p.jpg`);
    await waitFor(() => expect(host.callsOf('download_media')).toEqual([{ name: 'download_media', args: { url: '/f/p.jpg' } }]));
    unmount();

    host.answer('get_cached_media', '/cache/p.jpg');
    render(<api.MediaImage url="/f/p.jpg" alt="p" />);
    await waitFor(() => expect(screen.getByAltText('p').getAttribute('src')).toBe('asset://localhost/%2Fcache%2Fp.jpg'));
    expect(host.callsOf('download_media')).toHaveLength(1);
  });

  it('MediaImage ignores a late answer for a url it no longer shows', async () => {
    let answer;
    const host = installFakeHost({ get_cached_media: () => new Promise((r) => (answer = r)) });
    const { rerender } = render(<api.MediaImage url="/f/old.jpg" alt="m" />);
    host.answer('get_cached_media', null);
    rerender(<api.MediaImage url="/f/new.jpg" alt="m" />);
    await act(async () => answer('/cache/old.jpg'));
    expect(screen.getByAltText('m').getAttribute('src')).toBe(`${api.BASE}/f/new.jpg`);
  });
});
