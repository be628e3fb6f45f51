export { CoverDialog } from './components/CoverDialog';
