// Every screen but the first one (the sign-in page, the conversation list): one script of its
// own, which the shell loads once the first screen is drawn (see shell/laterScreens.js).
export { default as ChatView } from '../chat/ChatView.jsx';
export { default as NotificationCenter } from '../notifications/NotificationCenter.jsx';
export { default as ContactsPage } from './ContactsPage.jsx';
export { default as MomentsPage } from './MomentsPage.jsx';
export { default as ProfileSheet } from './ProfileSheet.jsx';
export { default as NearbyPage } from './NearbyPage.jsx';
export { default as FavoritesPage } from './FavoritesPage.jsx';
export { default as MePage } from './MePage.jsx';
export { default as AiSettingsSheet } from './AiSettingsSheet.jsx';
