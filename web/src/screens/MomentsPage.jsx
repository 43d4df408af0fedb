// The moments screen lives in its own folder; the shell mounts it from here.
export { default } from '../moments/MomentsPage.jsx';
