import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

interface ErrorBoundaryProps {
  // Which view this is, for the log.
  view: string;
  // A new value (another note, say) tries the view again.
  resetKey?: unknown;
  children: ReactNode;
}

// A view that throws while drawing shows what went wrong in its own place, with Reload, instead
// of taking the whole window blank with it.
export class ErrorBoundary extends Component<ErrorBoundaryProps, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidUpdate(previous: ErrorBoundaryProps) {
    if (this.state.error && previous.resetKey !== this.props.resetKey) this.setState({ error: null });
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`The ${this.props.view} view failed:`, error, info.componentStack);
  }

  render() {
    return this.state.error ? <ViewFailure error={this.state.error} /> : this.props.children;
  }
}

function ViewFailure({ error }: { error: Error }) {
  const { t } = useTranslation();
  return (
    <div role="alert" className="m-4 rounded-lg border border-(--error) bg-(--error-container) p-4 text-sm text-(--on-error-container)">
      <p className="font-semibold">{t('common.viewFailed')}</p>
      <p className="mt-2 font-mono text-xs break-words">{error.message}</p>
      <button
        type="button"
        onClick={() => window.location.reload()}
        className="mt-3 rounded-lg border border-(--error) px-3 py-1 font-medium hover:bg-(--surface-container-high)"
      >
        {t('common.reload')}
      </button>
    </div>
  );
}
