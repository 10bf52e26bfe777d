import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  failed: boolean;
}

/** Replaces the whole interface with one line when rendering throws; a reload starts over. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    // Local console only: the interface sends no telemetry.
    console.error(error, info.componentStack);
  }

  render() {
    if (this.state.failed) return <p>Something went wrong. Please refresh the page.</p>;
    return this.props.children;
  }
}
