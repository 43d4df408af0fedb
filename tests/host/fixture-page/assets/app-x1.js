document.getElementById('root').textContent = 'fixture page';
import('./later-y2.js');
