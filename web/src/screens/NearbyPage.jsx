// The nearby screen lives in its own folder; the shell mounts it from here.
export { default } from '../nearby/NearbyPage.jsx';
