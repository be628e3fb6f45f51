import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { requestWorksEarly } from './features/library';
import { AppRoot } from './shell/AppRoot';
import 'antd/dist/antd.css';
import './styles.css';

// Opening on the bookshelf (or the start that leads to it), its works are asked
// for while the page renders.
if (['', '#', '#/', '#/library'].includes(window.location.hash)) requestWorksEarly();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
