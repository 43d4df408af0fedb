import { useTranslation } from 'react-i18next';
import PopupMenu, { menuEntries } from '../../shared/PopupMenu.jsx';

// The head's menu.
export default function ChatMenu({ pinned, isGroup, onClose, onSearch, onTogglePin, onClear, onSummarizeUnread, onSummarizeConv, onBlock }) {
  const { t } = useTranslation();
  const entry = menuEntries(onClose);
  return (
    <PopupMenu className="head-menu" onClose={onClose}>
      {entry(`🔍 ${t('chat.searchHistory')}`, onSearch)}
      {entry(`📍 ${pinned ? t('conv.unpin') : t('conv.pin')}`, onTogglePin)}
      {entry(`🧹 ${t('chat.clearHistory')}`, onClear)}
      {entry(`🤖 ${t('ai.summarizeUnread')}`, onSummarizeUnread)}
      {entry(`🤖 ${t('ai.summarizeConv')}`, onSummarizeConv)}
      {!isGroup && entry(`🚫 ${t('chat.blockFriend')}`, onBlock, 'danger')}
    </PopupMenu>
  );
}
