// The favourites screen lives in its own folder; the shell mounts it from here.
export { default } from '../favorites/FavoritesPage.jsx';
