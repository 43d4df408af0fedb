import { useTranslation } from 'react-i18next';

const stroke = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.8, strokeLinecap: 'round', strokeLinejoin: 'round' };

const ICONS = {
  chats: <path d="M4 5h16v11H9l-5 4z" />,
  contacts: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <circle cx="9" cy="11" r="2.5" />
      <path d="M5.5 17c.8-2 2-3 3.5-3s2.7 1 3.5 3M15 9h3M15 13h3" />
    </>
  ),
  moments: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M15.5 8.5l-2 5-5 2 2-5z" />
    </>
  ),
  me: (
    <>
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21c1-4 4-6 8-6s7 2 8 6" />
    </>
  ),
};

const TABS = ['chats', 'contacts', 'moments', 'me'];

export default function TabBar({ tab, unreadTotal, onSelect }) {
  const { t } = useTranslation();
  return (
    <nav className="tabbar">
      {TABS.map((name) => (
        <button key={name} className={tab === name ? 'tab on' : 'tab'} onClick={() => onSelect(name)}>
          <span className="tab-ico">
            <svg width="24" height="24" viewBox="0 0 24 24" {...stroke} aria-hidden="true">
              {ICONS[name]}
            </svg>
            {name === 'chats' && unreadTotal > 0 && (
              <span className="tab-badge">{unreadTotal > 99 ? '99+' : unreadTotal}</span>
            )}
          </span>
          <span className="tab-label">{t(`tab.${name}`)}</span>
        </button>
      ))}
    </nav>
  );
}
