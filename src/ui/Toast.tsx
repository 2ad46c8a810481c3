import { CircleCheck, TriangleExclamationPoint, X } from 'lucide-react';

export interface ToastProps {
  message: string;
  type: string;
  onClose: () => void;
}

// Fixed colours, the same in both appearances: the palette has no success or error pair for them.
const TYPE_LOOK = {
  success:
    'alert-success [--color-success:oklch(76%_0.177_163.223)] [--color-success-content:oklch(37%_0.077_168.94)]',
  error: 'alert-error [--color-error:oklch(71%_0.194_13.428)] [--color-error-content:oklch(27%_0.105_12.094)]',
};

export function Toast({ message, type, onClose }: ToastProps) {
  const isError = type === 'error';
  return (
    // At the bottom, clear of the header's controls, and only the alert itself takes clicks.
    <div className="toast toast-bottom toast-end pointer-events-none z-[100] mb-10">
      <div className={`pointer-events-auto alert ${isError ? TYPE_LOOK.error : TYPE_LOOK.success} rounded-lg border shadow-lg`}>
        {isError ? <TriangleExclamationPoint size={18} /> : <CircleCheck size={18} />}
        <span>{message}</span>
        <button type="button" className="btn btn-ghost btn-sm" onClick={onClose}>
          <X size={16} />
        </button>
      </div>
    </div>
  );
}
