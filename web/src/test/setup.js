import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { initTranslations } from '../i18n/index.js';

initTranslations();

afterEach(() => {
  cleanup();
  delete window.keloHost;
  window.localStorage.clear();
});
