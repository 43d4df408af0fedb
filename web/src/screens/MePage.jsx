import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { languageChoice, setLanguage } from '../i18n/index.js';
import { avatarColor, avatarLetter } from '../shell/avatarColor.js';
import MediaImage from '../bridge/MediaImage.jsx';
import MyQrCard from '../qr/MyQrCard.jsx';

// A first Me page: who is signed in and the ways to the other screens, the language choice
// and signing out. The full page (profile editing, cache, updates) takes its place.
export default function MePage({ me, onLogout, build, onOpenMoments, onOpenFavorites, unreadNotifs, onOpenNotifs, onOpenAi }) {
  const { t } = useTranslation();
  const [choice, setChoice] = useState(languageChoice());
  const [qrOpen, setQrOpen] = useState(false);
  const name = me.nickname || me.username || '';
  const choose = (value) => {
    setChoice(value);
    setLanguage(value);
  };
  return (
    <div className="tabpage me-page">
      <div className="page-head">{t('me.title')}</div>
      <div className="me-card">
        <div className="avatar big" style={{ background: avatarColor(name || me.id) }}>
          {me.avatar_url ? <MediaImage url={me.avatar_url} /> : avatarLetter(name)}
        </div>
        <div>
          <div className="me-name">{name}</div>
          <div className="me-sub">{t('profile.keloIdLine', { id: me.username || '' })}</div>
        </div>
      </div>
      <div className="me-list">
        <button onClick={() => setQrOpen(true)}>{t('qrcode.card')}</button>
        <button onClick={onOpenMoments}>{t('me.moments')}</button>
        <button onClick={onOpenFavorites}>{t('me.favorites')}</button>
        <button onClick={onOpenNotifs}>
          {`🔔 ${t('notif.title')}`}
          {unreadNotifs > 0 && <span className="badge">{unreadNotifs}</span>}
        </button>
        <button onClick={onOpenAi}>{t('ai.title')}</button>
        <label className="me-lang">
          {t('me.language')}
          <select value={choice} onChange={(e) => choose(e.target.value)}>
            <option value="system">{t('me.langSystem')}</option>
            <option value="zh-CN">{t('me.langZh')}</option>
            <option value="en-US">{t('me.langEn')}</option>
          </select>
        </label>
        <button className="danger" onClick={onLogout}>
          {t('me.logout')}
        </button>
      </div>
      <div className="me-build">{build}</div>
      {qrOpen && <MyQrCard me={me} onClose={() => setQrOpen(false)} />}
    </div>
  );
}
