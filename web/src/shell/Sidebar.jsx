import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { searchMessages } from '../bridge/commands.js';
import ConversationItem from './ConversationItem.jsx';
import { avatarColor, avatarLetter } from './avatarColor.js';
import { convListTime } from './convListTime.js';

const SEARCH_DELAY_MS = 300;

function useMessageHits(trimmed) {
  const [hits, setHits] = useState([]);
  useEffect(() => {
    if (!trimmed) {
      setHits([]);
      return undefined;
    }
    const timer = setTimeout(() => {
      searchMessages(trimmed).then(setHits, () => {});
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [trimmed]);
  return trimmed ? hits : [];
}

function MessageHit({ hit, onOpen }) {
  const { t } = useTranslation();
  return (
    <div className="conv-item" onClick={onOpen}>
      <div className="avatar" style={{ background: avatarColor(hit.conv_name || hit.conv_id) }}>
        {avatarLetter(hit.conv_name)}
      </div>
      <div className="conv-body">
        <div className="conv-top">
          <span className="conv-name">{hit.conv_name || t('conv.unnamed')}</span>
          <span className="conv-time">{convListTime(hit.created_at)}</span>
        </div>
        <div className="conv-last hit">{hit.content}</div>
      </div>
    </div>
  );
}

export default function Sidebar({ convs, friends, openConvId, query, onQuery, onOpenConv, onMenu, onAdd }) {
  const { t } = useTranslation();
  const trimmed = query.trim();
  const messageHits = useMessageHits(trimmed);
  const needle = trimmed.toLowerCase();
  const convHits = trimmed ? convs.filter((c) => (c.name || '').toLowerCase().includes(needle)) : [];

  const item = (conv) => (
    <ConversationItem key={conv.id} conv={conv} active={conv.id === openConvId} onOpen={onOpenConv} onMenu={onMenu} />
  );

  let list;
  if (trimmed) {
    list = (
      <>
        {convHits.length > 0 && (
          <>
            <div className="section-label">{`${t('conv.chats')}（${convHits.length}）`}</div>
            {convHits.map(item)}
          </>
        )}
        {messageHits.length > 0 && (
          <>
            <div className="section-label">{`${t('conv.messages')}（${messageHits.length}）`}</div>
            {messageHits.map((hit) => (
              <MessageHit
                key={`${hit.conv_id}:${hit.id}`}
                hit={hit}
                onOpen={() => {
                  onQuery('');
                  onOpenConv(hit.conv_id);
                }}
              />
            ))}
          </>
        )}
        {convHits.length === 0 && messageHits.length === 0 && (
          <div className="empty">{t('conv.noResult', { q: trimmed })}</div>
        )}
      </>
    );
  } else {
    list = convs.length > 0 ? convs.map(item) : <div className="empty">{t('conv.noConv')}</div>;
  }

  return (
    <aside className="side">
      <div className="side-head">
        <span className="logo">{friends.length > 0 ? `Kelo（${friends.length}）` : 'Kelo'}</span>
        <button className="side-add" title="+" onClick={onAdd}>
          ＋
        </button>
      </div>
      <div className="side-search">
        <input value={query} placeholder={t('conv.searchPh')} onChange={(e) => onQuery(e.target.value)} />
        {trimmed && (
          <button className="side-clear" aria-label="clear" onClick={() => onQuery('')}>
            ✕
          </button>
        )}
      </div>
      <div className="conv-list">{list}</div>
    </aside>
  );
}
