// Shown when the program was built before the page: the product name and the start-up error.
const root = document.getElementById('root');
const title = document.createElement('h1');
title.textContent = 'Kelo';
const status = document.createElement('p');
root.append(title, status);
window.keloHost.invokeCommand('boot_error', {}).then((text) => {
  status.textContent = text ?? 'The page has not been built yet (scripts/build-web).';
});
