import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { requestWorksEarly } from './features/library';
import { AppRoot } from './shell/AppRoot';
import 'antd/dist/antd.css';
import './styles.css';
import './styles/onboarding.css';
import './styles/library.css';
import './styles/dialogs.css';
import './styles/surfaces.css';

const render = () =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );

// Opening on the bookshelf (or the start that leads to it), its works are asked
// for at once, and the first render waits a moment for them: the bookshelf
// then paints once, with its cards, rather than empty and again.
const WORKS_WAIT_MS = 150;
if (['', '#', '#/', '#/library'].includes(window.location.hash)) void requestWorksEarly(WORKS_WAIT_MS).then(render);
else render();
