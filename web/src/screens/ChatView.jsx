import { useTranslation } from 'react-i18next';

// The conversation pane of the chats screen; the full conversation view takes this place.
export default function ChatView({ convName, onBack }) {
  const { t } = useTranslation();
  return (
    <div className="tabpage chat-view">
      <div className="page-head profile-head-nav">
        <button className="profile-back" aria-label="back" onClick={onBack}>
          ‹
        </button>
        <span>{convName || t('conv.unnamed')}</span>
      </div>
      <div className="placeholder">{t('chat.title')}</div>
    </div>
  );
}
