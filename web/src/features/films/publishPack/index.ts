export { PublishPackDialog } from './components/PublishPackDialog';
