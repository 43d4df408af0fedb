import { describe, it, expect, afterEach, vi } from 'vitest';
import zhCN from './zh-CN.js';
import enUS from './en-US.js';
import { i18n, detectLanguage, languageChoice, setLanguage } from './index.js';

function keys(table) {
  return Object.entries(table)
    .flatMap(([group, entries]) => Object.keys(entries).map((k) => `${group}.${k}`))
    .sort();
}

afterEach(async () => {
  vi.restoreAllMocks();
  await i18n.changeLanguage('zh-CN');
});

describe('translation tables', () => {
  it('both tables hold the same keys, each with a non-empty text', () => {
    expect(keys(enUS)).toEqual(keys(zhCN));
    for (const table of [zhCN, enUS]) {
      for (const group of Object.values(table)) {
        for (const text of Object.values(group)) expect(text.length).toBeGreaterThan(0);
      }
    }
  });

  it('has texts for the keys the later screens look up', () => {
    for (const key of ['chat.forwardTo', 'chat.sendBtn', 'common.send', 'fav.title', 'fav.empty', 'fav.remove']) {
      for (const lng of ['zh-CN', 'en-US']) expect(i18n.t(key, { lng })).not.toBe(key);
    }
  });

  it.each([
    ['en-US', 'chat.imageTag', {}, '[Image]'],
    ['zh-CN', 'chat.imageTag', {}, '[图片]'],
    ['en-US', 'group.inviteText', { name: 'A&B <b>', url: 'https://x/g/ab' }, "You're invited to the Kelo group A&B <b> — tap to join: https://x/g/ab"],
    ['zh-CN', 'conv.noResult', { q: '"x"' }, '没有匹配「"x"」的结果'],
    ['en-US', 'conv.noResult', { q: 'x' }, 'No results for "x"'],
    ['en-US', 'chat.forwardToMissing', {}, 'chat.forwardToMissing'],
    ['en-US', 'contacts.picked', {}, '{{n}} selected'],
    ['en-US', 'me.langZh', {}, '中文'],
  ])('%s %s %j -> %s', async (lng, key, values, text) => {
    await i18n.changeLanguage(lng);
    expect(i18n.t(key, values)).toBe(text);
  });

  it('falls back to Chinese, then to the default text', async () => {
    await i18n.changeLanguage('en-US');
    i18n.addResource('zh-CN', 'translation', 'only.zh', '仅中文');
    expect(i18n.t('only.zh')).toBe('仅中文');
    expect(i18n.t('profile.sendMessage', '发消息')).toBe('发消息');
  });

  it('answers the weekday array', async () => {
    await i18n.changeLanguage('en-US');
    const days = i18n.t('conv.weekdays', { returnObjects: true });
    expect(days).toHaveLength(7);
    expect(days[0]).toBe('Sun');
  });
});

describe('language choice', () => {
  it.each([
    ['zh-TW', 'zh-CN'],
    ['ZH', 'zh-CN'],
    ['en-GB', 'en-US'],
    ['de', 'en-US'],
    ['', 'en-US'],
  ])('browser language %j is detected as %s', (browser, lang) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(browser);
    expect(detectLanguage()).toBe(lang);
  });

  it('stores a choice, follows the system again without one, and ignores unknown stored values', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-US');
    await setLanguage('zh-CN');
    expect(window.localStorage.getItem('kelo_lang')).toBe('zh-CN');
    expect(i18n.language).toBe('zh-CN');
    expect(languageChoice()).toBe('zh-CN');
    await setLanguage('system');
    expect(window.localStorage.getItem('kelo_lang')).toBeNull();
    expect(i18n.language).toBe('en-US');
    window.localStorage.setItem('kelo_lang', 'fr-FR');
    expect(languageChoice()).toBe('system');
  });
});

describe('the document and the program follow the chosen language', () => {
  it.each(['en-US', 'zh-CN'])('%s', async (language) => {
    const told = [];
    window.webkit = { messageHandlers: { keloLanguage: { postMessage: (value) => told.push(value) } } };
    await setLanguage(language);
    delete window.webkit;
    expect(document.documentElement.lang).toBe(language);
    expect(told).toEqual([language]);
  });
});
