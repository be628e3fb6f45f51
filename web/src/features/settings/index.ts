// Settings: AI providers of the four kinds, usage, narrator defaults and the
// about section with the updater.
export { Settings } from './components/Settings';
