import { describe, it, expect, beforeEach, vi } from 'vitest';
import { render, screen, fireEvent, waitFor } from '@testing-library/react';
import MePage from './MePage.jsx';
import FavoritesPage from '../favorites/FavoritesPage.jsx';
import { i18n } from '../i18n/index.js';
import { installFakeHost, installFakeFetch } from '../test/fakeHost.js';

const ME = { id: 'me', username: 'mia', nickname: 'Mia', phone: '13812345678', gender: 'female', region: 'Hangzhou', signature: '' };
const t = i18n.t.bind(i18n);
let host;
beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  window.alert = vi.fn();
  window.confirm = vi.fn(() => true);
  host = installFakeHost({ kv: { token: 'tk' }, media_cache_size: 1572864, clear_media_cache: null });
});

const page = (props = {}) =>
  render(
    <MePage
      me={ME}
      build="b1"
      unreadNotifs={150}
      onLogout={() => {}}
      onOpenMoments={() => {}}
      onOpenFavorites={() => {}}
      onAvatarChanged={() => {}}
      onOpenNotifs={() => {}}
      onOpenAi={() => {}}
      {...props}
    />,
  );

describe('MePage', () => {
  it('shows the badge, the cache size, and clears the cache after asking', async () => {
    page();
    expect(document.querySelector('.nr-badge').textContent).toBe('99+');
    const clear = await screen.findByText(t('me.clearCacheWithSize', { size: '1.5 MB' }));
    fireEvent.click(clear);
    expect(window.confirm).toHaveBeenCalledWith(t('me.clearCacheConfirm', { size: '1.5 MB' }));
    await screen.findByText(t('me.clearCacheWithSize', { size: '0 MB' }));
    expect(document.querySelector('.build').textContent).toBe('Kelo v1.4.0（b1）');
  });

  it.each([
    ['no update', { check_update: { available: false } }, () => t('me.updLatest'), 0],
    ['an update that installs', { check_update: { available: true, version: '2.0' } }, () => t('me.updFound', { v: '2.0' }), 1],
  ])('update check with %s', async (_, answers, status, installs) => {
    for (const [name, value] of Object.entries(answers)) host.answer(name, value);
    page();
    fireEvent.click(screen.getByText(t('me.checkUpdate')));
    await screen.findByText(status());
    expect(host.callsOf('do_update')).toHaveLength(installs);
  });

  it('shows an update failure with the rejection text in the status line', async () => {
    host.answer('check_update', { available: true, version: '2.0' });
    host.reject('do_update', 'no newer version');
    page();
    fireEvent.click(screen.getByText(t('me.checkUpdate')));
    await screen.findByText(`${t('me.updFail')}: no newer version`);
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('edits the name in the profile rows and stores the answered user', async () => {
    const changed = vi.fn();
    const requests = installFakeFetch(() => ({ body: JSON.stringify({ ...ME, nickname: 'Mimi' }) }));
    page({ onAvatarChanged: changed });
    fireEvent.click(screen.getByText('Mia'));
    expect(screen.getByText('138****78')).toBeTruthy();
    fireEvent.click(screen.getByText(t('profile.name')));
    const input = document.querySelector('.profile-edit-sheet input');
    fireEvent.change(input, { target: { value: '   ' } });
    expect(screen.getByText(t('common.save')).disabled).toBe(true);
    fireEvent.change(input, { target: { value: ' Mimi ' } });
    fireEvent.click(screen.getByText(t('common.save')));
    await waitFor(() => expect(changed).toHaveBeenCalledWith({ ...ME, nickname: 'Mimi' }));
    expect(requests[0].body).toEqual({ nickname: 'Mimi' });
    expect(JSON.parse(host.kv.user).nickname).toBe('Mimi');
    expect(document.querySelector('.profile-edit-sheet')).toBeNull();
  });

  it('saves the one field of an edit sheet on Enter, not while it is blank, and closes it on Esc', async () => {
    const requests = installFakeFetch(() => ({ body: JSON.stringify({ ...ME, region: 'Ningbo' }) }));
    page();
    fireEvent.click(screen.getByText('Mia'));
    fireEvent.click(screen.getByText(t('profile.region')));
    const input = document.querySelector('.profile-edit-sheet input');
    fireEvent.change(input, { target: { value: ' ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.change(input, { target: { value: 'Ningbo' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(document.querySelector('.profile-edit-sheet')).toBeNull());
    expect(requests.map((r) => r.body)).toEqual([{ region: 'Ningbo' }]);
    fireEvent.click(screen.getByText(t('profile.name')));
    fireEvent.keyDown(document.querySelector('.profile-edit-sheet input'), { key: 'Escape' });
    expect(document.querySelector('.profile-edit-sheet')).toBeNull();
  });
});

describe('FavoritesPage', () => {
  const FAV = { id: 4, item_type: 'message', item_id: '77', conv_id: 'c1', snapshot: '{"type":"image"}', sender_name: '', created_at: '2026-03-05T10:00:00Z' };

  it('opens the conversation of a row and removes a favourite from its menu', async () => {
    host.answer('get_favorites', [FAV]);
    host.answer('remove_favorite', null);
    const open = vi.fn();
    render(<FavoritesPage onOpenConv={open} />);
    fireEvent.click(await screen.findByText('📷 [图片]'));
    expect(open).toHaveBeenCalledWith('c1');
    expect(screen.getByText('未知')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('menu'));
    expect(open).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText(t('fav.remove')));
    await waitFor(() => expect(screen.queryByText('📷 [图片]')).toBeNull());
    expect(host.callsOf('remove_favorite')[0].args).toEqual({ itemType: 'message', itemId: '77' });
  });

  it('alerts the fixed text when removal fails', async () => {
    host.answer('get_favorites', [FAV]);
    host.reject('remove_favorite', 'store busy');
    render(<FavoritesPage onOpenConv={() => {}} />);
    fireEvent.contextMenu(await screen.findByText('📷 [图片]'));
    fireEvent.click(screen.getByText(t('fav.remove')));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('取消收藏失败'));
  });
});
