import { useTranslation } from 'react-i18next';
import PopupMenu from '../shared/PopupMenu.jsx';
import useFitInWindow from '../shared/useFitInWindow.js';

export default function ConversationMenu({ menu, onFlag, onClose }) {
  return menu ? <OpenMenu menu={menu} onFlag={onFlag} onClose={onClose} /> : null;
}

function OpenMenu({ menu, onFlag, onClose }) {
  const { t } = useTranslation();
  const { conv } = menu;
  const { ref, style } = useFitInWindow(menu.x, menu.y);
  const flag = (name, value) => (e) => {
    e.stopPropagation();
    onFlag(conv.id, name, value);
    onClose();
  };
  return (
    <PopupMenu menuRef={ref} style={style} onClose={onClose}>
      <button onClick={flag('pin', !conv.pinned)}>{conv.pinned ? t('conv.unpin') : t('conv.pin')}</button>
      <button onClick={flag('mute', !conv.muted)}>{conv.muted ? t('conv.unmute') : t('conv.mute')}</button>
    </PopupMenu>
  );
}
