import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import zhCN from './zh-CN.js';
import enUS from './en-US.js';
import { reportLanguage } from '../bridge/host.js';

const LANG_KEY = 'kelo_lang';
const LANGS = ['zh-CN', 'en-US'];

function stored() {
  try {
    const value = window.localStorage.getItem(LANG_KEY);
    return LANGS.includes(value) ? value : null;
  } catch {
    return null;
  }
}

export function detectLanguage() {
  const lang = (navigator.language || '').toLowerCase();
  return lang.startsWith('zh') ? 'zh-CN' : 'en-US';
}

export function languageChoice() {
  return stored() ?? 'system';
}

export function setLanguage(choice) {
  try {
    if (LANGS.includes(choice)) window.localStorage.setItem(LANG_KEY, choice);
    else window.localStorage.removeItem(LANG_KEY);
  } catch {
    // Without storage the choice lasts only for this page load.
  }
  return i18n.changeLanguage(LANGS.includes(choice) ? choice : detectLanguage());
}

// React escapes every text it renders, and no translated text is ever inserted as HTML,
// so values are put into the texts as they are.
// The document's language picks the fonts for its script; the program's dialogs follow it too.
function followLanguage(language) {
  document.documentElement.lang = language;
  reportLanguage(language);
}

export function initTranslations() {
  if (!i18n.isInitialized) {
    i18n.on('languageChanged', followLanguage);
    i18n.use(initReactI18next).init({
      resources: { 'zh-CN': { translation: zhCN }, 'en-US': { translation: enUS } },
      lng: stored() ?? detectLanguage(),
      fallbackLng: 'zh-CN',
      interpolation: { escapeValue: false },
      initAsync: false,
      returnNull: false,
    });
  }
  return i18n;
}

export { i18n };
