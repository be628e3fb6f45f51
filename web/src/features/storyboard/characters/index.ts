// The story bible's character assets: the reference image and the voice of
// each card, the editor's voice section and the batch of missing portraits.
export { RefImageBox, RefImageBatch } from './components/RefImage';
export { VoiceBox, EditorVoice } from './components/Voice';
