import { useEffect, useRef } from 'react';
import { forceRelogin } from '../service/http.js';
import { fetchNotifications } from '../service/notifications.js';
import { subscribe } from '../shared/events.js';

const NOTICE_MS = 6000;

// Subscribes to a native event for the life of the component; the handler is read anew for
// every event, so the subscription never has to be made again.
function useEvent(name, handlerRef) {
  useEffect(() => subscribe(name, (event) => handlerRef.current(event)), [name, handlerRef]);
}

export function refreshUnread(setUnread) {
  fetchNotifications().then(
    (list) => setUnread(list.unread ?? 0),
    () => {},
  );
}

// The notice banner, the unread notification count and the forced sign-out on expiry.
export default function useAppEvents({ signedIn, setNotice, setUnread }) {
  const timers = useRef(new Set());
  const signedInRef = useRef(signedIn);
  signedInRef.current = signedIn;

  const onNotice = useRef(null);
  onNotice.current = (event) => {
    const p = (event && event.payload) || {};
    setNotice({ title: p.title || '', text: p.text || '', target_url: p.target_url });
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setNotice(null);
    }, NOTICE_MS);
    timers.current.add(timer);
    if (signedInRef.current) refreshUnread(setUnread);
  };
  const onExpired = useRef(() => forceRelogin());

  useEvent('admin-notice', onNotice);
  useEvent('session-expired', onExpired);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  useEffect(() => {
    if (signedIn) refreshUnread(setUnread);
  }, [signedIn, setUnread]);
}
