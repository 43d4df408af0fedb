import { useTranslation } from 'react-i18next';

// Placeholder for the AI settings sheet.
export default function AiSettingsSheet({ onClose }) {
  const { t } = useTranslation();
  return (
    <div className="menu-backdrop" onClick={onClose}>
      <div className="profile-edit-sheet" onClick={(e) => e.stopPropagation()}>
        <div className="pes-title">{t('ai.title')}</div>
        <div className="gb-actions">
          <button onClick={onClose}>{t('common.cancel')}</button>
        </div>
      </div>
    </div>
  );
}
