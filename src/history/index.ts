export { HistoryDialog } from './HistoryDialog';
export { ElsewhereDialog } from './ElsewhereDialog';
