export { ConfirmDialog, FormDialog, Modal } from './Dialog';
export { Toast } from './Toast';
export { useDialogFocus, useMenuDismiss } from './useDismiss';
export { keepFocusThroughPress } from './keepFocus';
export { ErrorBoundary } from './ErrorBoundary';
export { AS_TEXT } from './asText';
