import { afterEach, describe, expect, it } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { Toaster } from '@/shared/feedback/toaster';
import { dismissToast } from '@/components/ui/use-toast';
import { EdgeFunctionError } from './EdgeFunctionError';
import { handleEdgeError } from './useEdgeErrorHandler';

afterEach(() => {
  act(() => dismissToast());
});

describe('handleEdgeError', () => {
  it.each([
    {
      name: 'a service failure with a reference',
      error: new EdgeFunctionError('Scan failed', 'ERR-abcd1234', 500, 'run-agent-scan'),
      title: 'Something went wrong',
      description: 'Scan failed (Ref: ERR-abcd1234)',
      result: { message: 'Scan failed', errorRef: 'ERR-abcd1234' },
    },
    {
      name: 'a service failure without a reference',
      error: new EdgeFunctionError('We could not reach the service.'),
      title: 'Error',
      description: 'We could not reach the service.',
      result: { message: 'We could not reach the service.', errorRef: null },
    },
    {
      name: 'an error without a message',
      error: new Error(''),
      title: 'Error',
      description: 'We hit a temporary issue while processing your request.',
      result: {
        message: 'We hit a temporary issue while processing your request.',
        errorRef: null,
      },
    },
  ])('shows $name', async ({ error, title, description, result }) => {
    render(<Toaster />);
    let answer: ReturnType<typeof handleEdgeError> | undefined;
    act(() => {
      answer = handleEdgeError(error);
    });
    expect(answer).toEqual(result);
    expect(await screen.findByText(title)).toBeInTheDocument();
    expect(screen.getByText(description)).toBeInTheDocument();
  });
});
