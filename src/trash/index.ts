export { TrashDialog } from './TrashDialog';
