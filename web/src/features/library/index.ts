// The bookshelf: works as cards, the new-work dialogs and the recycle bin.
export { Bookshelf } from './components/Bookshelf';
export { requestWorksEarly } from './actions';
