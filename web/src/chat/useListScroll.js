import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';

const TOP_PX = 40;
const KEYBOARD_PX = 150;

// Keeps the list at its end when messages arrive, and where the reader was when older
// messages are put in front of the ones shown (their distance from the bottom is kept).
export default function useListScroll({ messages, limit, onNearTop }) {
  const listRef = useRef(null);
  const fromBottom = useRef(0);
  const shown = useRef({ count: 0, lastId: null });

  const toEnd = useCallback(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, []);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const lastId = messages.length ? messages[messages.length - 1].id : null;
    const before = shown.current;
    shown.current = { count: messages.length, lastId };
    const grew = messages.length !== before.count;
    // A new newest row scrolls to the end even when the count stays at the limit (a full page
    // loses its oldest row as a new one arrives); rows added only in front keep the reader's place.
    if (lastId !== before.lastId) list.scrollTop = list.scrollHeight;
    else if (grew) list.scrollTop = list.scrollHeight - fromBottom.current;
    else return;
    fromBottom.current = list.scrollHeight - list.scrollTop;
  }, [messages]);

  const onScroll = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    fromBottom.current = list.scrollHeight - list.scrollTop;
    if (list.scrollTop < TOP_PX && messages.length >= limit) onNearTop();
  }, [messages.length, limit, onNearTop]);

  // An on-screen keyboard shrinks the visual viewport: keep the newest messages in sight.
  useEffect(() => {
    const viewport = window.visualViewport;
    if (!viewport) return undefined;
    const onResize = () => {
      if (window.innerHeight - viewport.height > KEYBOARD_PX) toEnd();
    };
    viewport.addEventListener('resize', onResize);
    return () => viewport.removeEventListener('resize', onResize);
  }, [toEnd]);

  return { listRef, onScroll };
}
