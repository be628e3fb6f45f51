// The publish guide: the six web-novel platforms compared, the four steps of
// submitting, and the way on to the export page.
export { PublishGuide } from './components/PublishGuide';
