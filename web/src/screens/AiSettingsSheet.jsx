// The AI settings sheet lives in its own folder; the shell mounts it from here.
export { default } from '../ai/AiSettingsSheet.jsx';
