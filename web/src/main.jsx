import { createRoot } from 'react-dom/client';
import css from './styles.css?inline';
function Hello() { return <div>Kelo</div>; }
const style = document.createElement('style');
style.textContent = css;
document.head.appendChild(style);
createRoot(document.getElementById('root')).render(<Hello />);
