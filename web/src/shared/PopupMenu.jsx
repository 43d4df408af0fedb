import useEscape from './useEscape.js';

// A menu over a backdrop that takes the pointer: a click or a right click beside the menu, or
// Escape, closes it, and a right click there never opens the browser's own menu.
export default function PopupMenu({ className = '', menuRef, style, onClose, children }) {
  useEscape(onClose);
  return (
    <div
      className="menu-backdrop"
      onClick={onClose}
      onContextMenu={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      <div className={`ctx-menu ${className}`.trim()} ref={menuRef} style={style} onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}

// Makes the entries of a menu: each closes the menu first, then calls its action with `args`,
// so an action that opens something else never finds the menu still open.
export const menuEntries =
  (onClose, ...args) =>
  (text, action, className) => (
    <button
      className={className}
      onClick={() => {
        onClose();
        action(...args);
      }}
    >
      {text}
    </button>
  );
