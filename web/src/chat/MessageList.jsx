import { useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { MediaImage } from '../api.js';
import { avatarColor, avatarLetter } from '../shell/avatarColor.js';
import { clockTime, dayLabel, mediaAddress, messagePreview } from './format.js';
import MessageBody from './MessageBody.jsx';

const HOLD_MS = 500;

// Avatars come from peers' profiles too: only this service's own media paths are drawn.
function Avatar({ name, url, onClick }) {
  const shown = mediaAddress(url) ? url : null;
  return (
    <button className="avatar small" style={{ background: avatarColor(name) }} onClick={onClick}>
      {shown ? <MediaImage url={shown} alt="" /> : avatarLetter(name)}
    </button>
  );
}

// Opens the message menu on a right click or on a touch held for half a second.
function useMenuGestures(message, onOpenMenu) {
  const hold = useRef(null);
  const cancel = () => {
    clearTimeout(hold.current);
    hold.current = null;
  };
  return {
    onContextMenu: (e) => {
      e.preventDefault();
      onOpenMenu({ x: e.clientX, y: e.clientY, message });
    },
    onTouchStart: (e) => {
      const touch = e.touches[0];
      cancel();
      hold.current = setTimeout(() => onOpenMenu({ x: touch.clientX, y: touch.clientY, message }), HOLD_MS);
    },
    onTouchMove: cancel,
    onTouchEnd: cancel,
  };
}

function Bubble({ message, own, view }) {
  const { t } = useTranslation();
  const quoted = message.replyTo != null ? view.byId.get(message.replyTo) : null;
  return (
    <div className={own ? 'bubble me' : 'bubble'}>
      {quoted && (
        <div className="quote-block">
          <b>{view.people.senderLabel(quoted.sender_id)}</b>
          <span>{messagePreview(quoted, t)}</span>
        </div>
      )}
      <MessageBody
        message={message}
        src={view.resolved[message.id]}
        chainItems={view.chainItems.get(message.id) || []}
        senderLabel={view.people.senderLabel}
        meId={view.me.id}
        actions={view.actions}
      />
      <div className="btime">{clockTime(message.created_at)}</div>
    </div>
  );
}

function MessageRow({ message, view }) {
  const gestures = useMenuGestures(message, view.actions.onOpenMenu);
  const { me, people } = view;
  const own = message.sender_id === me.id;
  const pending = message.id < 0;
  let className = own ? 'msg me' : 'msg';
  if (pending) className += ' pending';
  if (view.highlighted === message.id) className += ' hl';
  const myName = me.nickname || me.username || '?';
  return (
    <div className={className} data-mid={message.id} {...gestures}>
      {!own && (
        <Avatar
          name={people.memberLabel(message.sender_id)}
          url={people.memberAvatar(message.sender_id)}
          onClick={() => view.actions.onOpenProfile(message.sender_id)}
        />
      )}
      <div className="msg-col">
        {!own && view.isGroup && <div className="sender-name">{people.memberLabel(message.sender_id)}</div>}
        <Bubble message={message} own={own} view={view} />
      </div>
      {own && <span className="tick">{pending ? '⏳' : '✓'}</span>}
      {own && <Avatar name={myName} url={me.avatar_url} onClick={() => view.actions.onOpenProfile(me.id)} />}
    </div>
  );
}

function SystemLine({ message, view }) {
  const { t } = useTranslation();
  const text = message.burnedAt
    ? '🔥 消息已焚毁'
    : t('chat.recalledBy', { name: view.people.senderLabel(message.sender_id) });
  return (
    <div className="sys-line" data-mid={message.id}>
      {text}
    </div>
  );
}

// The rows as drawn: chain entries live inside their chain's card, a received burn message
// stays readable (as first loaded) until the conversation is left, and each day starts with
// its label.
function layout(messages, readOnce, t) {
  const byId = new Map();
  const chainItems = new Map();
  for (const m of messages) {
    byId.set(m.id, m);
    if (m.type === 'chain_item' && m.replyTo != null) {
      if (!chainItems.has(m.replyTo)) chainItems.set(m.replyTo, []);
      chainItems.get(m.replyTo).push(m);
    }
  }
  const entries = [];
  let lastDay = null;
  for (const stored of messages) {
    if (stored.type === 'chain_item') continue;
    const message = stored.burnedAt && readOnce[stored.id] ? readOnce[stored.id] : stored;
    const day = dayLabel(message.created_at, t);
    if (day !== lastDay) entries.push({ key: `day-${message.id}`, day });
    lastDay = day;
    entries.push({ key: message.id, message });
  }
  return { byId, chainItems, entries };
}

export default function MessageList({ listRef, messages, readOnce, limit, onScroll, ...shared }) {
  const { t } = useTranslation();
  const { byId, chainItems, entries } = useMemo(() => layout(messages, readOnce, t), [messages, readOnce, t]);
  const view = { ...shared, byId, chainItems };
  return (
    <div className="chat-body" ref={listRef} onScroll={onScroll}>
      {messages.length >= limit && <div className="load-more">{t('chat.loadMore')}</div>}
      {entries.map((entry) =>
        entry.day !== undefined ? (
          <div className="day-sep" key={entry.key}>
            <span>{entry.day}</span>
          </div>
        ) : entry.message.burnedAt || entry.message.recalledAt ? (
          <SystemLine key={entry.key} message={entry.message} view={view} />
        ) : (
          <MessageRow key={entry.key} message={entry.message} view={view} />
        ),
      )}
    </div>
  );
}
