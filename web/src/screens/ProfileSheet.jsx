// The contacts screens live in their own folder; the shell mounts them from here.
export { default } from '../contacts/ProfileSheet.jsx';
