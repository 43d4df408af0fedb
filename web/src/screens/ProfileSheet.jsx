import { useTranslation } from 'react-i18next';

// Placeholder for the profile card shown over any screen.
export default function ProfileSheet({ onClose }) {
  const { t } = useTranslation();
  return (
    <div className="menu-backdrop" onClick={onClose}>
      <div className="profile-edit-sheet" onClick={(e) => e.stopPropagation()}>
        <div className="pes-title">{t('profile.title')}</div>
        <div className="gb-actions">
          <button onClick={onClose}>{t('profile.close')}</button>
        </div>
      </div>
    </div>
  );
}
