import { useTranslation } from 'react-i18next';

export default function ConversationMenu({ menu, onFlag, onClose }) {
  const { t } = useTranslation();
  if (!menu) return null;
  const { conv } = menu;
  const left = Math.min(menu.x, window.innerWidth - 130);
  const top = Math.min(menu.y, window.innerHeight - 110);
  const closeOn = (e) => {
    e.preventDefault();
    onClose();
  };
  const flag = (name, value) => (e) => {
    e.stopPropagation();
    onFlag(conv.id, name, value);
    onClose();
  };
  return (
    <div className="menu-backdrop" onClick={closeOn} onContextMenu={closeOn}>
      <div className="ctx-menu" style={{ left, top }} onClick={(e) => e.stopPropagation()}>
        <button onClick={flag('pin', !conv.pinned)}>{conv.pinned ? t('conv.unpin') : t('conv.pin')}</button>
        <button onClick={flag('mute', !conv.muted)}>{conv.muted ? t('conv.unmute') : t('conv.mute')}</button>
      </div>
    </div>
  );
}
