import { useTranslation } from 'react-i18next';
import { canForward, canRecall, isPending } from '../../shared/format.js';
import PopupMenu, { menuEntries } from '../../shared/PopupMenu.jsx';
import useFitInWindow from '../../shared/useFitInWindow.js';

// The actions on one message, at the pointer but kept inside the window.
export default function MessageMenu({ menu, meId, onClose, actions }) {
  const { t } = useTranslation();
  const { message } = menu;
  const pending = isPending(message);
  const { ref, style } = useFitInWindow(menu.x, menu.y);
  const entry = menuEntries(onClose, message);
  return (
    <PopupMenu className="msg-menu" menuRef={ref} style={style} onClose={onClose}>
      {entry(t('chat.copy'), actions.copy)}
      {!pending && entry(t('chat.quote'), actions.quote)}
      {!pending && entry('📌 收藏', actions.favorite)}
      {canForward(message) && entry('➡️ 转发', actions.openForward)}
      {entry(`🤖 ${t('ai.explain')}`, actions.explain)}
      {entry(`🌐 ${t('ai.translate')}`, actions.translate)}
      {!pending && canRecall(message, meId) && entry(t('chat.recall'), actions.recall, 'danger')}
    </PopupMenu>
  );
}
