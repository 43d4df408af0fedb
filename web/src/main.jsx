import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import css from './styles.css?inline';
import { initTranslations } from './i18n/index.js';
import { sendLoadBeacon } from './service/beacon.js';
import RenderErrorBoundary from './shell/RenderErrorBoundary.jsx';
import App from './shell/App.jsx';

try {
  const style = document.createElement('style');
  style.textContent = css;
  document.head.appendChild(style);
} catch (error) {
  console.error(error);
}
initTranslations();
sendLoadBeacon();
createRoot(document.getElementById('root')).render(
  <StrictMode>
    <RenderErrorBoundary>
      <App />
    </RenderErrorBoundary>
  </StrictMode>,
);
