// The Me page lives in its own folder; the shell mounts it from here.
export { default } from '../me/MePage.jsx';
