import { lazy, Suspense } from 'react';

// The first screen's script holds only what the sign-in page and the conversation list need, so
// it is parsed and run, and sends its first command, without the rest of the page; the other
// screens come in a second script. loadLaterScreens starts loading it (once: every later call
// answers the same promise). A screen mounted before the script has arrived shows its fallback
// in a boundary of its own, so nothing else on screen waits with it.
let later = null;
export function loadLaterScreens() {
  later ??= import('../screens/index.js');
  return later;
}

function laterScreen(name, fallback = null) {
  const Screen = lazy(() => loadLaterScreens().then((screens) => ({ default: screens[name] })));
  const LaterScreen = (props) => (
    <Suspense fallback={fallback}>
      <Screen {...props} />
    </Suspense>
  );
  LaterScreen.displayName = name;
  return LaterScreen;
}

export const ChatView = laterScreen('ChatView', <div className="placeholder">…</div>);
export const NotificationCenter = laterScreen('NotificationCenter');
export const ContactsPage = laterScreen('ContactsPage');
export const MomentsPage = laterScreen('MomentsPage');
export const ProfileSheet = laterScreen('ProfileSheet');
export const NearbyPage = laterScreen('NearbyPage');
export const FavoritesPage = laterScreen('FavoritesPage');
export const MePage = laterScreen('MePage');
export const AiSettingsSheet = laterScreen('AiSettingsSheet');
