// The topic page: AI proposals for a new work, one of which becomes the work.
export { TopicView } from './components/TopicView';
