document.getElementById('root').textContent = 'later screens';
